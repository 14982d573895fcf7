/*
 * Drives a real, shown grid widget with synthetic mouse, key and tooltip events and checks the
 * state it reports, the signals it emits and the pixels it paints. The fixture turns a row, column
 * or action into a viewport position, which the tests both click on and look up in a grabbed
 * image. Data rows count from 0 but grid rows count from 1, with the header as grid row 0, so the
 * helpers differ in which they take. Repaint tests first let the initial paints settle and then
 * watch the counter of the grid subclass. The last fixture switches the global language and
 * compares whole images.
 */
#include "kvnui/kvngrid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include "kvnlang/kvnlang.h"
#include "kvnui/kvnstyle.h"
#include "support/paintcounter.h"

namespace {

using kvntest::CountingGrid;

using kvn::TKvnGrid;
using kvn::TKvnMatrix;

// Pixels are compared with these exactly, so the sampled points have to lie clear of text and its
// smoothed edges.
const QColor kWhite{Qt::white};
const QColor kEvenStripe{0xF8, 0xF9, 0xFB};
const QColor kSelected{0xFD, 0xE8, 0xD0};
const QColor kRowLine{0xEE, 0xF0, 0xF2};
const QColor kGroupLine{0xC9, 0xCD, 0xD3};
const QColor kHeader{0xEC, 0xEE, 0xF1};
const QColor kHot{0xDA, 0xDE, 0xE4};
const QString kBlock = QString::fromUtf8("\xE2\x96\x88");  // a full block: solid pixels to test colours on

// Every test gets its own grid with three text columns, of which the last becomes an action column
// once SetBlockActions is called.
class GridTest : public ::testing::Test {
  protected:
    static constexpr int kActionColumn = 2;

    void SetUp() override {
        grid.SetColumns({"Kunde", "Zustand", "Aktionen"}, {150, 120, 140}, {});
        grid.resize(600, 300);
        grid.show();
        // Painting and grabbing need a window that is really on screen. A failed ASSERT in SetUp
        // also keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }

    // The rows carry two cells for three columns; the missing third one belongs to the action
    // column. Calling it again replaces the data, which the tests use to shrink it.
    void SetData(int count) {
        TKvnMatrix rows;
        for (int i = 0; i < count; ++i) rows.push_back({"Kunde " + std::to_string(i), "verbunden"});
        grid.SetRows(rows, {}, {});
    }

    // Three actions drawn as full blocks; action 2 is the dangerous one.
    void SetBlockActions() {
        const std::string block = kBlock.toStdString();
        // Glyphs without an icon: the slots show the texts, solid blocks the pixel checks can read.
        grid.SetActions(kActionColumn, {0xF000, 0xF000, 0xF000}, {block, block, block},
                        {"Zugangsdaten", "Einstellungen", "Löschen"}, 2);
    }

    // Takes a data row, hence the + 1 for the header. The first icon starts 6 pixels into the
    // cell, icons follow every 32 pixels, and 14 is the middle of a 28-pixel icon: action 2 is hit
    // at 6 + 64 + 14 = 84.
    QPoint Slot(int row, int action) const {
        const QRect cell = grid.CellRect(row + 1, kActionColumn);
        return QPoint(cell.left() + 6 + 32 * action + 14, cell.center().y());
    }
    // Unlike Slot, this takes a grid row, so 0 is the header. The tests pass a small dx to reach
    // the triangle, the dot or the bare background at the cell's left edge.
    QPoint InCell(int gridRow, int column, int dx = 60) const {
        const QRect cell = grid.CellRect(gridRow, column);
        return QPoint(cell.left() + dx, cell.center().y());
    }

    // Waits for the first paint, which measures the columns, and for the repaints it asks for.
    void Settle() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid.paints > 0; }, 5000));
        // Ends once 50 ms pass without a further paint. Starting from -1 makes sure that it waits
        // at least once.
        for (int seen = -1; seen != grid.paints;) {
            seen = grid.paints;
            QTest::qWait(50);
        }
    }

    void Move(QPoint pos) {
        // Sent straight to the viewport, so the hover state is up to date when this returns,
        // wherever the real mouse pointer is.
        QMouseEvent move(QEvent::MouseMove, pos, grid.viewport()->mapToGlobal(pos), Qt::NoButton,
                         Qt::NoButton, {});
        QApplication::sendEvent(grid.viewport(), &move);
    }
    void Click(QPoint pos) { QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, pos); }
    // Asks for the tooltip where the mouse rests; empty when none shows.
    QString TooltipAt(QPoint pos) {
        QToolTip::hideText();  // fades out, so wait until it is gone
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
        // The grid sees the mouse arrive before it is asked for help, as it would with a real
        // pointer.
        Move(pos);
        QHelpEvent help(QEvent::ToolTip, pos, grid.viewport()->mapToGlobal(pos));
        QApplication::sendEvent(grid.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    QImage Image() { return grid.viewport()->grab().toImage(); }
    static QColor At(const QImage& image, QPoint p) { return QColor(image.pixel(p)); }

    CountingGrid grid;
};

TEST_F(GridTest, EmptyGridShowsItsNoteAcrossTheRowAndReportsNothing) {
    // The first column is only 40 pixels wide, so a note confined to it would be cut off long
    // before x = 60, where the pixel search below begins.
    grid.SetColumns({"K", "Zustand", "Aktionen"}, {40, 120, 140}, {});
    grid.SetEmptyText("Keine Kunden vorhanden, bitte warten");
    SetData(0);
    QSignalSpy selection(&grid, &TKvnGrid::OnSelectionChange);
    QSignalSpy action(&grid, &TKvnGrid::OnAction);
    SetBlockActions();
    // A mask for a row that doesn't exist: the click on its slot below must still fire nothing.
    grid.SetActionMasks({7});

    EXPECT_EQ(grid.SelectedIndex(), -1);
    // The default dx of 60 would land in the second column here.
    Click(InCell(1, 0, 5));
    Click(Slot(0, 0));
    EXPECT_EQ(grid.SelectedIndex(), -1);
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(action.count(), 0);

    const QImage image = Image();
    EXPECT_EQ(At(image, {3, 3}), kHeader);
    EXPECT_EQ(At(image, {3, 30}), kWhite);  // the empty row is not drawn as selected
    bool inkBeyondFirstColumn = false;
    for (int x = 60; x < 300 && !inkBeyondFirstColumn; ++x)
        for (int y = 30; y < 52; ++y) inkBeyondFirstColumn |= At(image, {x, y}) != kWhite;
    EXPECT_TRUE(inkBeyondFirstColumn);
}

TEST_F(GridTest, SelectionFollowsClicksKeysAndShrinkingData) {
    // Attached before the data is set, so that the first selection is counted too.
    QSignalSpy selection(&grid, &TKvnGrid::OnSelectionChange);
    SetData(5);
    EXPECT_EQ(grid.SelectedIndex(), 0);  // the current row starts on the first data row
    EXPECT_EQ(selection.count(), 1);

    Click(InCell(3, 1));
    EXPECT_EQ(grid.SelectedIndex(), 2);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.SelectedIndex(), 3);
    QTest::keyClick(&grid, Qt::Key_End);
    EXPECT_EQ(grid.SelectedIndex(), 4);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.SelectedIndex(), 4);
    // One each for the first data, the click, Down and End; the second Down is already on the last
    // row and adds nothing.
    EXPECT_EQ(selection.count(), 4);

    // Index 9 is out of range and 4 is already selected, so neither may emit.
    grid.SelectIndex(9);
    grid.SelectIndex(4);
    EXPECT_EQ(selection.count(), 4);
    grid.SelectIndex(1);
    EXPECT_EQ(grid.SelectedIndex(), 1);

    const QImage image = Image();
    EXPECT_EQ(At(image, InCell(1, 1, 2)), kWhite);       // odd stripe
    EXPECT_EQ(At(image, InCell(2, 1, 2)), kSelected);    // selected
    EXPECT_EQ(At(image, InCell(3, 1, 2)), kWhite);       // odd stripe again
    EXPECT_EQ(At(image, InCell(4, 1, 2)), kEvenStripe);  // even stripe
    EXPECT_EQ(At(image, {5, grid.CellRect(1, 0).bottom()}), kRowLine);

    grid.SelectIndex(4);
    SetData(2);
    EXPECT_EQ(grid.SelectedIndex(), 1);  // clamped to the last row
    SetData(0);
    EXPECT_EQ(grid.SelectedIndex(), -1);
    // Four more since the last count: the moves to 1 and to 4, the clamp to the last of two rows,
    // and the loss of the selection when no row is left.
    EXPECT_EQ(selection.count(), 8);
}

TEST_F(GridTest, KeyboardSelectionScrollsTheRowIntoView) {
    SetData(100);
    QTest::keyClick(&grid, Qt::Key_End);
    EXPECT_EQ(grid.SelectedIndex(), 99);
    const QRect last = grid.CellRect(100, 0);
    // The header covers the top row height of the viewport, so a row is in view only below it.
    EXPECT_GE(last.top(), TKvnGrid::kRowHeight);
    EXPECT_LE(last.bottom(), grid.viewport()->height() - 1);
    QTest::keyClick(&grid, Qt::Key_Home);
    EXPECT_EQ(grid.verticalScrollBar()->value(), 0);
}

TEST_F(GridTest, HeaderClicksCycleTheSortArrow) {
    QSignalSpy sorted(&grid, &TKvnGrid::OnSortChange);
    TKvnMatrix rows{{"x", "b"}, {"y", "A"}, {"z", "a"}};
    grid.SetRows(rows, {}, {});
    const std::pair<int, bool> expected[] = {{1, false}, {1, true}, {-1, false}};
    // Case is ignored and equal keys keep their order. Ascending gives A, a, b, that is rows 1, 2,
    // 0; descending gives b, A, a, that is 0, 1, 2. This equals the unsorted order, so only the
    // reported sort column tells the second click from the third.
    const kvn::TKvnInts orders[] = {{1, 2, 0}, {0, 1, 2}, {0, 1, 2}};
    for (int i = 0; i < 3; ++i) {
        Click(InCell(0, 1));
        EXPECT_EQ(grid.SortColumn(), expected[i].first) << i;
        EXPECT_EQ(grid.SortDescending(), expected[i].second) << i;
        kvn::TKvnInts order;
        grid.SortOrder(order, rows);
        EXPECT_EQ(order, orders[i]) << i;
    }
    EXPECT_EQ(sorted.count(), 3);
    EXPECT_EQ(grid.SelectedIndex(), 0);  // header clicks leave the selection alone
}

TEST_F(GridTest, DraggingAHeaderBorderResizesTheColumnWithoutSorting) {
    QSignalSpy sorted(&grid, &TKvnGrid::OnSortChange);
    // The first pixel past column 0, within reach of the border for a drag.
    const int border = grid.CellRect(0, 0).left() + grid.ColumnWidth(0);
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, QPoint(border, 10));
    // Built by hand to carry the left button as held, which makes it a drag and not a hover.
    QMouseEvent drag(QEvent::MouseMove, QPointF(border + 40, 10),
                     grid.viewport()->mapToGlobal(QPointF(border + 40, 10)), Qt::NoButton, Qt::LeftButton,
                     {});
    QApplication::sendEvent(grid.viewport(), &drag);
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, QPoint(border + 40, 10));
    EXPECT_EQ(grid.ColumnWidth(0), 190);
    EXPECT_EQ(sorted.count(), 0);
}

TEST_F(GridTest, TreeRowsToggleByClickAndKeysAndShareStripes) {
    QSignalSpy toggled(&grid, &TKvnGrid::OnToggle);
    SetData(5);
    // The kinds as used here: 1 is an open parent, 2 a collapsed one, 3 a child and 0 a plain row.
    grid.SetRowKinds({1, 3, 3, 2, 0});
    // Moves the selection away from row 3, so that a click on the triangle which wrongly selects
    // its row would be noticed.
    grid.SelectIndex(4);

    Click(InCell(4, 0, 5));  // the triangle of the collapsed parent
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_EQ(grid.ToggledIndex(), 3);
    EXPECT_EQ(grid.SelectedIndex(), 4);  // the selection stays
    Click(InCell(4, 0, 30));             // beside the triangle: selects
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_EQ(grid.SelectedIndex(), 3);

    // Row 3 still counts as collapsed after the click above: the grid reports a toggle but leaves
    // it to its owner to change the kinds.
    QTest::keyClick(&grid, Qt::Key_Left);  // a collapsed parent only opens to the right
    EXPECT_EQ(toggled.count(), 1);
    QTest::keyClick(&grid, Qt::Key_Right);
    EXPECT_EQ(toggled.count(), 2);
    EXPECT_EQ(grid.ToggledIndex(), 3);
    grid.SelectIndex(0);
    QTest::keyClick(&grid, Qt::Key_Left);
    EXPECT_EQ(toggled.count(), 3);
    EXPECT_EQ(grid.ToggledIndex(), 0);
    Click(InCell(3, 0, 5));  // a child has no triangle
    EXPECT_EQ(toggled.count(), 3);

    grid.SelectIndex(4);
    const QImage image = Image();
    // Stripes count groups, not rows: rows 0 to 2 form the first, white group, and row 3 starts
    // the second. The lines are sampled at x = 160, just inside the second column.
    EXPECT_EQ(At(image, InCell(2, 1, 2)), kWhite);  // children keep the parent's stripe
    EXPECT_EQ(At(image, InCell(3, 1, 2)), kWhite);
    EXPECT_EQ(At(image, {160, grid.CellRect(1, 1).bottom()}), kWhite);      // no line inside the group
    EXPECT_EQ(At(image, {160, grid.CellRect(3, 1).bottom()}), kGroupLine);  // one below it
    EXPECT_EQ(At(image, InCell(4, 1, 2)), kEvenStripe);  // the next parent is the second stripe
}

TEST_F(GridTest, StatusDotsShowTheirStateColours) {
    // The dot states are set out of order, 0, 2, 1, so the expected colours below follow the rows
    // and not the state numbers. The last row has -1, which draws no dot.
    grid.SetRows({{"a"}, {"b"}, {"c"}, {"d"}}, {}, {0, 2, 1, -1});
    const QImage image = Image();
    const QColor colours[] = {{0x2E, 0x9E, 0x5B}, {0xF0, 0x8A, 0x24}, {0xB4, 0xBA, 0xC2}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(At(image, InCell(i + 1, 0, 15)), colours[i]) << i;
    EXPECT_NE(At(image, InCell(4, 0, 15)), colours[2]);
}

TEST_F(GridTest, ActionClicksFireOnlyForEnabledActions) {
    SetData(3);
    SetBlockActions();
    // Bit n allows action n: row 0 has all three, row 1 has 0 and 2, and row 2 is left without a
    // mask.
    grid.SetActionMasks({0b111, 0b101});
    QSignalSpy action(&grid, &TKvnGrid::OnAction);

    Click(Slot(1, 2));
    ASSERT_EQ(action.count(), 1);
    // The signal carries only the action; the row has to be asked for with ClickedRow.
    EXPECT_EQ(action.at(0).at(0).toInt(), 2);
    EXPECT_EQ(grid.ClickedRow(), 1);
    EXPECT_EQ(grid.ClickedAction(), 2);
    EXPECT_EQ(grid.SelectedIndex(), 1);

    Click(Slot(1, 1));  // not allowed in this row: selects, fires nothing
    Click(Slot(2, 0));  // no mask for the row at all
    EXPECT_EQ(action.count(), 1);
    EXPECT_EQ(grid.SelectedIndex(), 2);

    const QRect cell = grid.CellRect(1, kActionColumn);
    // A slot is 32 pixels wide, 28 for the icon and 4 for the gap. At 36 pixels, (36 - 6) / 32 is
    // still 0.
    Click(QPoint(cell.left() + 6 + 28 + 2, cell.center().y()));  // the gap after icon 0 belongs to it
    ASSERT_EQ(action.count(), 2);
    EXPECT_EQ(action.at(1).at(0).toInt(), 0);
    Click(QPoint(cell.left() + 3, cell.center().y()));  // before the first icon
    EXPECT_EQ(action.count(), 2);
}

TEST_F(GridTest, ActionColoursShowDisabledDangerAndBusy) {
    SetData(2);
    SetBlockActions();
    grid.SetActionMasks({0b111, 0b001});
    QImage image = Image();
    EXPECT_EQ(At(image, Slot(0, 0)), QColor(0x1F, 0x23, 0x28));
    EXPECT_EQ(At(image, Slot(0, 2)), QColor(0xC8, 0x2A, 0x2A));
    // Disabled wins over dangerous: action 2 is grey in this row although it is red in the row
    // above.
    EXPECT_EQ(At(image, Slot(1, 1)), QColor(0xB4, 0xBA, 0xC2));
    EXPECT_EQ(At(image, Slot(1, 2)), QColor(0xB4, 0xBA, 0xC2));

    // Row 1 doesn't allow action 2, yet while busy it takes the busy colour in place of the grey.
    grid.SetBusyMasks({0, 0b100});
    // Called by hand for one exact step; no events are processed in between that could let a timer
    // add another.
    grid.SpinnerTick();
    EXPECT_EQ(grid.SpinnerAngle(), 24);
    image = Image();
    EXPECT_EQ(At(image, Slot(1, 2)), QColor(0xA8, 0x5A, 0x06));
    grid.SetBusyMasks({0, 0});
    EXPECT_EQ(grid.SpinnerAngle(), 0);
}

TEST_F(GridTest, SpinnerRunsOnlyWhileSomethingIsBusy) {
    SetData(2);
    SetBlockActions();
    grid.SetBusyMasks({0, 0b100});
    // Two steps, because a timer that fired just once would pass a check for one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid.SpinnerAngle() >= 2 * TKvnGrid::kSpinnerStep; }, 5000));
    grid.SetBusyMasks({});
    EXPECT_EQ(grid.SpinnerAngle(), 0);
    // Long enough for a timer left running to move the angle off 0 again.
    QTest::qWait(3 * TKvnGrid::kSpinnerIntervalMs);
    EXPECT_EQ(grid.SpinnerAngle(), 0);
}

TEST_F(GridTest, NarrowActionColumnDrawsWholeIconsButHitsPartialOnes) {
    // In 50 pixels only icon 0 fits whole, from 6 to 34. Icon 1 would run from 38 to 66, so its
    // visible part stays plain row background, while a click at 45 still counts as action 1.
    grid.SetColumns({"Kunde", "Zustand", "Aktionen"}, {150, 120, 50}, {});
    SetData(1);
    SetBlockActions();
    grid.SetActionMasks({0b111});
    const QImage image = Image();
    const QRect cell = grid.CellRect(1, kActionColumn);
    EXPECT_EQ(At(image, Slot(0, 0)), QColor(0x1F, 0x23, 0x28));
    for (int x = cell.left() + 38; x < cell.left() + 50; ++x)
        EXPECT_EQ(At(image, {x, cell.center().y()}), kSelected) << x;

    QSignalSpy action(&grid, &TKvnGrid::OnAction);
    Click(QPoint(cell.left() + 45, cell.center().y()));
    ASSERT_EQ(action.count(), 1);
    EXPECT_EQ(action.at(0).at(0).toInt(), 1);
}

TEST_F(GridTest, HoverHighlightsEnabledActionsOnly) {
    SetData(2);
    SetBlockActions();
    grid.SetActionMasks({0b111, 0b001});
    Settle();
    const QRect cell = grid.CellRect(1, kActionColumn);
    // Three pixels into slot 1 and ten above its middle: inside the highlight but outside the
    // glyph, so the background colour can be read.
    const QPoint hotCorner(cell.left() + 6 + 32 + 3, cell.center().y() - 10);

    Move(Slot(0, 1));
    EXPECT_EQ(grid.HotAction(), std::pair(0, 1));
    EXPECT_EQ(grid.viewport()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(At(Image(), hotCorner), kHot);

    Move(Slot(1, 1));
    // A disabled action is still reported as hot; only the hand cursor and the highlight are
    // withheld.
    EXPECT_EQ(grid.HotAction(), std::pair(1, 1));
    EXPECT_EQ(grid.viewport()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(At(Image(), hotCorner + QPoint(0, TKvnGrid::kRowHeight)), kEvenStripe);
    EXPECT_EQ(At(Image(), hotCorner), kSelected);  // the old hot icon lost its highlight

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(grid.viewport(), &leave);
    EXPECT_EQ(grid.HotAction(), std::pair(-1, -1));
}

TEST_F(GridTest, TooltipsShowActionAndRowHints) {
    SetData(2);
    // The hint is for column 1 and for the first row only, so the second row and column 0 must
    // show nothing.
    grid.SetRowHints(1, {"Letzte Adresse des Kunden: 10.0.0.7"});
    EXPECT_EQ(TooltipAt(InCell(1, 1)), "Letzte Adresse des Kunden: 10.0.0.7");
    EXPECT_EQ(TooltipAt(InCell(2, 1)), "");
    EXPECT_EQ(TooltipAt(InCell(1, 0)), "");

    SetBlockActions();
    // Row 1 lacks bit 2, which adds the remark that the action is not possible here to its
    // tooltip.
    grid.SetActionMasks({0b111, 0b011});
    EXPECT_EQ(TooltipAt(Slot(0, 2)), QString::fromUtf8("Löschen"));
    EXPECT_EQ(TooltipAt(Slot(1, 2)), QString::fromUtf8("Löschen (hier nicht möglich)"));
    EXPECT_EQ(TooltipAt(Slot(1, 0)), "Zugangsdaten");
    QToolTip::hideText();
}

TEST_F(GridTest, DoubleClickOnARowOpensItButNotOnTrianglesOrIcons) {
    QSignalSpy opened(&grid, &TKvnGrid::doubleClicked);
    SetData(3);
    // Makes row 0 a collapsed parent, so that it has a triangle to double-click.
    grid.SetRowKinds({2, 0, 0});
    SetBlockActions();
    grid.SetActionMasks({7, 7, 7});
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, InCell(2, 1));
    EXPECT_EQ(opened.count(), 1);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, InCell(1, 0, 5));
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, Slot(0, 0));
    // Grid row 0 is the header, which must not open anything either.
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, InCell(0, 1));
    EXPECT_EQ(opened.count(), 1);
}

TEST_F(GridTest, ARowChangedInPlaceRepaintsOnlyThatRowAndKeepsTheSelection) {
    SetData(3);
    SetBlockActions();
    grid.SelectIndex(2);
    Settle();
    // Cleared only after the grid has settled, or late first paints would be counted against
    // SetRow.
    grid.paints = 0;
    grid.painted = QRegion();
    grid.SetRow(1, {{"Kunde 1", "verbunden"}});  // as it is
    // Index 3 is one past the end: it must be ignored and must not append a row.
    grid.SetRow(3, {{"Kunde 3", "verbunden"}});  // no such row
    QApplication::processEvents();
    EXPECT_EQ(grid.paints, 0);
    EXPECT_EQ(grid.RowCount(), 3);

    // After the cells and colours come the dot state and the mask of allowed actions, as the
    // checks below confirm.
    grid.SetRow(1, {{"Kunde 1", "getrennt"}, {}, 1, 0b1});
    QApplication::processEvents();
    EXPECT_GE(grid.paints, 1);
    const QRect row = grid.CellRect(2, 0);
    // Full viewport width but exactly one row high, so neither a neighbouring row nor the header
    // was repainted.
    EXPECT_EQ(grid.painted.boundingRect(), QRect(0, row.top(), grid.viewport()->width(), row.height()));
    EXPECT_EQ(grid.Rows()[1][1], "getrennt");
    EXPECT_EQ(grid.Data().Dot(1), 1);
    EXPECT_TRUE(grid.ActionEnabled(1, 0));
    EXPECT_EQ(grid.SelectedIndex(), 2);

    grid.SetRow(0, {{"Kunde 0", "verbunden"}, {}, -1, 0, 0b100});
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid.SpinnerAngle() >= 2 * TKvnGrid::kSpinnerStep; }, 5000));
    // Fields left out fall back to their defaults, so this also clears the busy mask and with it
    // stops the spinner.
    grid.SetRow(0, {{"Kunde 0", "verbunden"}});
    EXPECT_EQ(grid.SpinnerAngle(), 0);
}

TEST_F(GridTest, RowsChangedInPlaceLookAsAWholeRepaintDraws) {
    SetData(6);
    SetBlockActions();
    grid.SetActionMasks({1, 1, 1, 1, 1, 1});
    grid.SelectIndex(3);
    Settle();
    grid.SetRow(1, {{"Kunde 1", "getrennt"}, {}, 1, 0b11});
    grid.SetRow(4, {{"Kunde 4 mit einem langen Namen", "verbunden"}, {{}, QColor(Qt::red)}, 0, 0b1, 0, 0b10});
    QApplication::processEvents();
    // Reads what the partial repaints left on the screen, whereas grab below paints everything
    // anew. Both are brought to the same pixel format because images of different formats don't
    // compare equal.
    const QImage painted =
        grid.screen()->grabWindow(grid.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage whole = grid.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(painted, whole);
}

TEST_F(GridTest, UnchangedDataCausesNoRepaint) {
    // Sets every property again, as a periodic refresh would; only the state text can differ
    // between calls.
    auto feed = [&](const std::string& state) {
        grid.SetColumns({"Kunde", "Zustand", "Aktionen"}, {150, 120, 140}, {});
        grid.SetRows({{"Kunde 1", state}, {"Kunde 2", "aus"}}, {{QColor(), QColor(Qt::red)}}, {0, 1});
        grid.SetRowKinds({1, 3});
        SetBlockActions();
        grid.SetActionMasks({3, 1});
        grid.SetBusyMasks({0, 0});
        grid.SetBoldMasks({2, 0});
        grid.SetRowHints(1, {"a", "b"});
        grid.SetStretchLast(true);
        grid.SetEmptyText("Keine Kunden.");
    };
    feed("verbunden");
    Settle();
    grid.paints = 0;
    for (int tick = 0; tick < 3; ++tick) {
        feed("verbunden");
        QApplication::processEvents();
    }
    EXPECT_EQ(grid.paints, 0);

    // The counter check: a real change does repaint, so the zero above isn't due to a grid that no
    // longer paints.
    feed("getrennt");
    QApplication::processEvents();
    EXPECT_GE(grid.paints, 1);
}

TEST_F(GridTest, ColumnsAreMeasuredOnceOnTheFirstPaintWithData) {
    grid.SetColumns({"Kunde", "Z", "Aktionen", "Notiz"}, {150, 120, 140, 100}, {});
    SetBlockActions();
    // The 200 wide letters push the last column to its upper limit. The second row has just two
    // cells, so measuring has to cope with short rows.
    grid.SetRows({{"Alpha", "x", "", std::string(200, 'W')}, {"Beta Gamma Delta", "y"}}, {}, {0, -1});
    grid.SetBoldMasks({0, 1});
    EXPECT_EQ(grid.ColumnWidth(0), 150);  // not before the paint
    QApplication::processEvents();

    QFont bold = grid.font();
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    const int text =
        boldMetrics.horizontalAdvance("Beta Gamma Delta") + 17;  // bold by mask, room for the dot
    // The title is measured with the sort arrow even while unsorted, so the column needn't grow
    // when it is clicked.
    const int title = boldMetrics.horizontalAdvance(QString::fromUtf8("Kunde  \u25B2"));
    // The wider of cell text and title decides, plus 22 pixels of padding. An almost empty column
    // still gets at least 40, and no column gets more than 640.
    EXPECT_EQ(grid.ColumnWidth(0), std::max(text, title) + 22);
    EXPECT_EQ(grid.ColumnWidth(1),
              std::max(40, boldMetrics.horizontalAdvance(QString::fromUtf8("Z  \u25B2")) + 22));
    EXPECT_EQ(grid.ColumnWidth(2), 140);  // the action column keeps its width
    EXPECT_EQ(grid.ColumnWidth(3), 640);

    // Far wider text than before, yet the width stays: new data must not move columns under the
    // user.
    grid.SetRows({{std::string(100, 'W')}}, {}, {});
    QApplication::processEvents();
    EXPECT_EQ(grid.ColumnWidth(0), std::max(text, title) + 22);
}

TEST_F(GridTest, StretchedLastColumnFillsTheWidthDownToItsMinimum) {
    grid.SetStretchLast(true);
    // 270 is the sum of the other two columns, 150 + 120.
    EXPECT_EQ(grid.ColumnWidth(2), grid.viewport()->width() - 270);
    // At most 30 pixels would be left beside the 270, so the minimum applies.
    grid.resize(300, 300);
    QApplication::processEvents();
    EXPECT_EQ(grid.ColumnWidth(2), 140);  // the minimum is the last width given
    grid.resize(900, 300);
    QApplication::processEvents();
    EXPECT_EQ(grid.ColumnWidth(2), grid.viewport()->width() - 270);
}

class EnglishGridTest : public ::testing::Test {
  protected:
    // The language is global to the process, so it is put back even when an assertion fails; other
    // tests expect German texts.
    void TearDown() override { kvn::SetLanguage("de"); }
    // A fresh grid for each image, so nothing but the texts and the current language can make two
    // images differ.
    static QImage Paint(const std::string& title, const std::string& cell) {
        TKvnGrid grid;
        grid.SetColumns({title, "x"}, {150, 100}, {});
        grid.SetRows({{cell, "1"}}, {}, {});
        grid.resize(300, 100);
        grid.show();
        return grid.viewport()->grab().toImage();
    }
};

TEST_F(EnglishGridTest, HeadersAndCellsAreTranslatedWhenPainted) {
    kvn::SetLanguage("en");
    kvn::AddPairs({{"Kunde", "Customer"}, {"verbunden", "connected"}});
    // The German texts must come out pixel for pixel as if the English ones had been passed in.
    EXPECT_EQ(Paint("Kunde", "verbunden"), Paint("Customer", "connected"));
    kvn::SetLanguage("de");
    // Without this, the equality above would also hold for a grid that painted no text at all.
    EXPECT_NE(Paint("Kunde", "verbunden"), Paint("Customer", "connected"));
}

}  // namespace
