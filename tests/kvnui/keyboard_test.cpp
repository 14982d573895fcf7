// The client's own controls used without a mouse: activation keys, arrow keys, the Tab order and
// the grid's row menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include "kvnui/focuschain.h"
#include "kvnui/kvnbutton.h"
#include "kvnui/kvngrid.h"
#include "kvnui/kvntabbar.h"
#include "kvnui/kvntile.h"

namespace {

using kvn::TKvnButton;
using kvn::TKvnGrid;
using kvn::TKvnTabBar;
using kvn::TKvnTile;

struct KeyCase {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int clicks;
};
// Qt reports the keypad's Enter with KeypadModifier, which must still count as a plain press,
// whereas Control or Alt turns the same keys into something that does not click.
const KeyCase kActivationKeys[] = {
    {Qt::Key_Space, {}, 1},
    {Qt::Key_Return, {}, 1},
    {Qt::Key_Enter, Qt::KeypadModifier, 1},
    {Qt::Key_A, {}, 0},
    {Qt::Key_Return, Qt::ControlModifier, 0},
    {Qt::Key_Space, Qt::AltModifier, 0},
};

// A template because the signal pointer &Control::clicked needs the concrete control type.
template <class Control>
void ExpectActivationKeys(Control& control) {
    control.show();
    for (const KeyCase& c : kActivationKeys) {
        // A new spy for each key starts at zero, so c.clicks is the count for that key alone.
        QSignalSpy clicked(&control, &Control::clicked);
        QTest::keyClick(&control, c.key, c.modifiers);
        EXPECT_EQ(clicked.count(), c.clicks) << control.metaObject()->className() << " key " << c.key;
    }
}

TEST(KvnKeyboard, SpaceAndReturnClickButtonsAndTilesButNotADisabledButton) {
    TKvnButton button(nullptr, QStringLiteral("Speichern"));
    EXPECT_EQ(button.focusPolicy(), Qt::StrongFocus);
    ExpectActivationKeys(button);
    TKvnTile tile;
    EXPECT_EQ(tile.focusPolicy(), Qt::StrongFocus);
    ExpectActivationKeys(tile);

    // Space has just clicked this same button in the loop above, so a count of zero now comes from
    // the disabled state.
    button.setEnabled(false);
    QSignalSpy clicked(&button, &TKvnButton::clicked);
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 0);
}

TEST(KvnKeyboard, ArrowKeysMoveBetweenTheTabsThatShow) {
    QTabWidget pages;
    for (const char* caption : {"Verbindungen", "Kunden", "", "Server"})
        pages.addTab(new QWidget, QString::fromUtf8(caption));  // the empty caption has no tab
    TKvnTabBar bar;
    bar.Attach(&pages, {});
    bar.show();
    // The steps build on each other, starting at page 0. Right goes to 1 and then to 3, since page
    // 2 has no tab; a further Right stays at 3. Left skips page 2 again, and Left on page 0 stays
    // there, so the ends do not wrap.
    const struct {
        Qt::Key key;
        int page;
    } steps[] = {{Qt::Key_Right, 1}, {Qt::Key_Right, 3}, {Qt::Key_Right, 3}, {Qt::Key_Left, 1},
                 {Qt::Key_Home, 0},  {Qt::Key_Left, 0},  {Qt::Key_End, 3}};
    for (const auto& step : steps) {
        QTest::keyClick(&bar, step.key);
        EXPECT_EQ(pages.currentIndex(), step.page) << "after key " << step.key;
    }
    EXPECT_EQ(bar.focusPolicy(), Qt::StrongFocus);
}

TEST(KvnKeyboard, TabFollowsTheChainedPartsInTheirOrder) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Made in another order than they are chained, as the main window's areas are.
    auto* grid = new TKvnGrid(&window);
    // A plain widget that takes no focus itself; the chain has to lead to the buttons inside it.
    auto* header = new QWidget(&window);
    auto* save = new TKvnButton(header, QStringLiteral("Speichern"));
    auto* cancel = new TKvnButton(header, QStringLiteral("Abbrechen"));
    auto* tile = new TKvnTile(&window);
    for (QWidget* w :
         {static_cast<QWidget*>(header), static_cast<QWidget*>(tile), static_cast<QWidget*>(grid)})
        layout->addWidget(w);
    // Qt's Tab order follows creation, which would put the grid before the buttons. This call
    // makes it header, tile, grid.
    kvn::ChainFocus({header, tile, grid});
    window.show();
    // Focus reaches a widget only in the active window, so without the wait
    // QApplication::focusWidget() could be null below.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    save->setFocus();
    // The first four entries are for Tab, including the wrap from the grid back to the first
    // button. The last is for the Backtab afterwards, which steps from that button back to the
    // grid; hence the loop's size minus one.
    const QWidget* expected[] = {cancel, tile, grid, save, grid};
    for (size_t i = 0; i < std::size(expected) - 1; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected[i]) << "Tab " << i + 1;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), expected[std::size(expected) - 1]);
}

// Three rows; row 0 allows every action, row 1 credentials and delete, row 2 none.
class RowMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        grid.SetColumns({"Kunde", "Aktionen"}, {150, 140}, {});
        grid.SetRows({{"Kunde 0"}, {"Kunde 1"}, {"Kunde 2"}}, {}, {});
        grid.SetActions(1, {0xE70B, 0xE713, 0xE74D}, {"Z", "E", "L"},
                        {"Zugangsdaten …", "App-Einstellungen …", "Löschen …"}, 2);
        // Bit i allows action i: 0b101 allows actions 0 and 2. Row 2 lies past the end of the list
        // and so allows none.
        grid.SetActionMasks({0b111, 0b101});
        grid.resize(400, 200);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    // Looks for the menu among the grid's children and waits until it is visible. Returns null if
    // there is none or it does not show in time, so callers must check the result.
    QMenu* ShownMenu() const {
        QMenu* menu = grid.findChild<QMenu*>();
        return menu && QTest::qWaitFor([menu] { return menu->isVisible(); }) ? menu : nullptr;
    }
    TKvnGrid grid;
};

TEST_F(RowMenuTest, MenuKeyShiftF10AndRightClickOfferTheRowsActionsWhichFireOnAction) {
    const struct {
        const char* way;
        // The data row the menu must belong to: the selected row for the keys, the row under the
        // pointer for the right click.
        int row;
        std::function<void(TKvnGrid&)> open;
    } ways[] = {
        {"Shift+F10", 1, [](TKvnGrid& g) { QTest::keyClick(&g, Qt::Key_F10, Qt::ShiftModifier); }},
        {"menu key", 1, [](TKvnGrid& g) { QTest::keyClick(&g, Qt::Key_Menu); }},
        {"right click", 0,
         [](TKvnGrid& g) {
             // The cell at (1, 0) lies in data row 0, because the header counts as the first row
             // here. The event goes to the viewport, so the point is in viewport coordinates.
             const QPoint at = g.CellRect(1, 0).center();
             QContextMenuEvent click(QContextMenuEvent::Mouse, at, g.viewport()->mapToGlobal(at));
             QApplication::sendEvent(g.viewport(), &click);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        // Row 1 is selected before each way, so the right click has to move the selection to row 0
        // while the keys leave it alone.
        grid.SelectIndex(1);
        way.open(grid);
        QMenu* menu = ShownMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(grid.SelectedIndex(), way.row);
        QStringList texts;
        for (QAction* item : menu->actions()) texts.push_back(item->text());
        EXPECT_EQ(texts,
                  QStringList({QString::fromUtf8("Zugangsdaten …"), QString::fromUtf8("App-Einstellungen …"),
                               QString::fromUtf8("Löschen …")}));
        // Action 1 is missing from row 1's mask 0b101, so its entry is still listed there but
        // disabled.
        EXPECT_EQ(menu->actions().at(1)->isEnabled(), way.row == 0);

        // The signal carries only the action index as checked here; the row is read from the grid
        // with ClickedRow.
        QSignalSpy fired(&grid, &TKvnGrid::OnAction);
        menu->actions().at(2)->trigger();
        ASSERT_EQ(fired.count(), 1);
        EXPECT_EQ(fired.at(0).at(0).toInt(), 2);
        EXPECT_EQ(grid.ClickedRow(), way.row);
        EXPECT_EQ(grid.ClickedAction(), 2);
        // Closed before the next round, so that a visible menu then stems from that round's way of
        // opening it.
        menu->hide();
    }
}

TEST_F(RowMenuTest, ARowWithoutActionsOffersThemDisabledAndViewsAddTheirOwn) {
    // RowMenu hands the menu to listeners while it is being built. The added entry follows the
    // three actions, at index 3, and gets the data row, here 2.
    QObject::connect(&grid, &TKvnGrid::RowMenu, &grid,
                     [](QMenu* menu, int row) { menu->addAction(QStringLiteral("Eigenes %1").arg(row)); });
    grid.SelectIndex(2);
    QTest::keyClick(&grid, Qt::Key_Menu);
    QMenu* menu = ShownMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 4);
    QSignalSpy fired(&grid, &TKvnGrid::OnAction);
    // The row's own actions stay in the menu although none is allowed, and triggering them must
    // not emit OnAction.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(menu->actions().at(i)->isEnabled());
        menu->actions().at(i)->trigger();  // not even when triggered from outside
    }
    EXPECT_EQ(fired.count(), 0);
    EXPECT_EQ(menu->actions().at(3)->text(), QStringLiteral("Eigenes 2"));
}

}  // namespace
