#include "kvnui/kvngrid.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <numeric>

#include "kvnlang/kvnlang.h"
#include "kvnui/kvnaccessible.h"
#include "kvnui/kvnkeys.h"
#include "kvnui/plaintext.h"
#include "kvnui/qtext.h"

namespace kvn {

namespace {

constexpr int kDefaultColumnWidth = 64;
// Least width of the last column when SetColumns gets no widths.
constexpr int kDefaultMinLastWidth = 80;
constexpr int kMinColumnWidth = 8;
constexpr int kResizeGrip = 3;    // pixels either side of a header border that start a resize
constexpr int kToggleWidth = 26;  // room at the left of column 0 that expands or collapses
constexpr int kActionLeft = 6;    // first icon's offset in the action cell
constexpr int kActionPitch = 32;  // icon slot plus the gap after it

}  // namespace

TKvnGrid::TKvnGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive just while a button is held, and hover, hints and cursor
    // shapes would not follow the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // One column exists before the first SetColumns call.
    widths_.assign(1, kDefaultColumnWidth);
    UpdateScrollBars();
    InstallAccessibleFactory();
}

void TKvnGrid::SetColumns(TKvnStrings titles, TKvnInts widths, std::vector<bool> rightAligned) {
    // Compares with the widths as given, not with widths_, which dragging and stretching change. A
    // repeated call with the same columns thus keeps the widths the user has set.
    if (titles == titles_ && widths == givenWidths_ && rightAligned == rightAligned_) return;
    widths_.assign(titles.size(), kDefaultColumnWidth);
    // Columns without a given width keep the default and negative widths become 0: three titles
    // with widths 100 and -5 give 100, 0 and 64 before stretching.
    for (size_t i = 0; i < widths_.size() && i < widths.size(); ++i) widths_[i] = std::max(0, widths[i]);
    // The last given width becomes the lower limit for stretching. It has to be read before widths
    // is moved away below.
    minLastWidth_ = widths.empty() ? kDefaultMinLastWidth : widths.back();
    titles_ = std::move(titles);
    givenWidths_ = std::move(widths);
    rightAligned_ = std::move(rightAligned);
    StretchLastColumn();
    // Needed besides the stretching, which updates the bars just when the last width really
    // changes.
    UpdateScrollBars();
    viewport()->update();
}

void TKvnGrid::SetRows(TKvnMatrix rows, TKvnColors colors, TKvnInts dots) {
    // Taken before data_ gets the new rows, to see whether the scroll range has to change.
    const int oldGridRows = GridRowCount();
    if (!data_.SetRows(std::move(rows), std::move(colors), std::move(dots))) return;
    if (data_.RowCount() > 0 && !autoSized_) autoSizePending_ = true;
    if (GridRowCount() != oldGridRows) {
        // With fewer rows the current row moves up to the last one: row 9 of a grid now 6 rows
        // high becomes 5. The selection keeps its position and does not follow the contents.
        currentRow_ = std::min(currentRow_, GridRowCount() - 1);
        UpdateScrollBars();
    }
    viewport()->update();
    // Called even if currentRow_ stayed the same, since the selected index also changes when the
    // data becomes empty or stops being so. ReportSelection itself drops what is no change.
    ReportSelection();
}

void TKvnGrid::SetRowKinds(TKvnInts kinds) {
    if (data_.SetRowKinds(std::move(kinds))) viewport()->update();
}

void TKvnGrid::SetActions(int column, std::vector<char32_t> glyphs, TKvnStrings texts, TKvnStrings hints,
                          int danger) {
    // Set before the early return, so hints are on even if the actions are the same as before.
    showHints_ = true;
    if (!data_.SetActions({column, std::move(glyphs), std::move(texts), std::move(hints), danger})) return;
    // The old hot icon may stand for another action now. No single cell is repainted, as the whole
    // viewport follows.
    hot_ = {-1, -1};
    viewport()->update();
}

void TKvnGrid::SetActionMasks(TKvnInts masks) {
    if (data_.SetActionMasks(std::move(masks))) UpdateActionColumn();
}

void TKvnGrid::SetBusyMasks(TKvnInts masks) {
    if (!data_.SetBusyMasks(std::move(masks))) return;
    UpdateSpinner();
    UpdateActionColumn();
}

void TKvnGrid::UpdateSpinner() {
    const bool busy = data_.AnyBusy();
    if (busy && !spinner_) {
        spinner_ = new QTimer(this);
        spinner_->setInterval(kSpinnerIntervalMs);
        connect(spinner_, &QTimer::timeout, this, &TKvnGrid::SpinnerTick);
    }
    if (busy && !spinner_->isActive()) spinner_->start();
    if (!busy) {
        if (spinner_) spinner_->stop();
        spinnerAngle_ = 0;
    }
}

void TKvnGrid::SetBoldMasks(TKvnInts masks) {
    if (data_.SetBoldMasks(std::move(masks))) viewport()->update();
}

// Hints appear on hover, so new ones need no repaint.
void TKvnGrid::SetRowHints(int column, TKvnStrings hints) {
    showHints_ = true;
    data_.SetRowHints(column, std::move(hints));
}

void TKvnGrid::SetRow(int row, TKvnRow data) {
    const bool busyChanged = data.busy != data_.BusyMask(row);
    if (!data_.SetRow(row, std::move(data))) return;
    if (busyChanged) UpdateSpinner();
    // Rows out of sight need no paint: a scroll paints them anew.
    const QRect rect(0, CellRect(row + 1, 0).top(), viewport()->width(), kRowHeight);
    if (rect.intersects(viewport()->rect())) viewport()->update(rect);
}

void TKvnGrid::SetStretchLast(bool stretch) {
    if (stretch == stretchLast_) return;
    stretchLast_ = stretch;
    // Switching stretching off leaves the last column at its present width.
    StretchLastColumn();
}

void TKvnGrid::SetEmptyText(std::string text) {
    if (text == emptyText_) return;
    emptyText_ = std::move(text);
    if (data_.RowCount() == 0) viewport()->update();
}

// Turns the grid row into a data index: current row 3 gives 2. The header, rows past the data and
// an empty grid give -1.
int TKvnGrid::SelectedIndex() const {
    if (data_.RowCount() == 0) return -1;
    return currentRow_ >= 1 && currentRow_ <= data_.RowCount() ? currentRow_ - 1 : -1;
}

// An index out of range is ignored here, while MoveCurrentRow would clamp it to the nearest row.
void TKvnGrid::SelectIndex(int row) {
    if (row < 0 || row >= data_.RowCount() || row == SelectedIndex()) return;
    MoveCurrentRow(row + 1);
}

// Computes the order for the caller and leaves the grid's own rows as they are. The kvn:: is
// needed because this method hides the free function of the same name.
void TKvnGrid::SortOrder(TKvnInts& order, const TKvnMatrix& rows) const {
    order = kvn::SortOrder(rows, sort_);
}

// Gives the last column what the others leave. Others of 160 in a viewport of 400 leave 240; in
// one of 200 they leave 40, so a minimum of 80 applies and the content can be scrolled sideways.
void TKvnGrid::StretchLastColumn() {
    if (!stretchLast_ || widths_.empty()) return;
    const int others = std::accumulate(widths_.begin(), widths_.end() - 1, 0);
    SetColumnWidth(ColumnCount() - 1, std::max(viewport()->width() - others, minLastWidth_));
}

void TKvnGrid::SpinnerTick() {
    spinnerAngle_ = (spinnerAngle_ + kSpinnerStep) % 360;
    UpdateActionColumn();
}

int TKvnGrid::ColumnWidth(int column) const {
    return column >= 0 && column < ColumnCount() ? widths_[static_cast<size_t>(column)] : 0;
}

QString TKvnGrid::Title(int column) const {
    return column < static_cast<int>(titles_.size()) ? TQ(titles_[static_cast<size_t>(column)]) : QString();
}

bool TKvnGrid::RightAligned(int column) const {
    return column < static_cast<int>(rightAligned_.size()) && rightAligned_[static_cast<size_t>(column)];
}

// In viewport coordinates, so it is negative for columns scrolled out to the left. The column must
// lie between 0 and ColumnCount(); the latter gives the right edge of the last one.
int TKvnGrid::ColumnLeft(int column) const {
    return std::accumulate(widths_.begin(), widths_.begin() + column, 0) - horizontalScrollBar()->value();
}

int TKvnGrid::ContentWidth() const {
    return std::accumulate(widths_.begin(), widths_.end(), 0);
}

// The header ignores the vertical scroll position and stays at the top, but moves sideways with
// the columns. Row numbers are not checked, and one past the last gives the place where it would
// be.
QRect TKvnGrid::CellRect(int gridRow, int column) const {
    const int top = gridRow == 0 ? 0 : gridRow * kRowHeight - verticalScrollBar()->value();
    return QRect(ColumnLeft(column), top, ColumnWidth(column), kRowHeight);
}

TKvnGrid::Cell TKvnGrid::CellAt(QPoint pos) const {
    Cell cell;
    if (pos.y() < 0 || pos.y() >= viewport()->height()) return cell;
    // The header is tested first, since scrolled rows lie beneath it. Below it the scroll value is
    // added back: scrolled by one row height, a point just under the header falls in grid row 2.
    cell.gridRow = pos.y() < kRowHeight ? 0 : (pos.y() + verticalScrollBar()->value()) / kRowHeight;
    if (cell.gridRow >= GridRowCount()) return {};
    int left = -horizontalScrollBar()->value();
    for (int c = 0; c < ColumnCount(); ++c) {
        const int width = widths_[static_cast<size_t>(c)];
        if (pos.x() >= left && pos.x() < left + width) {
            cell.column = c;
            return cell;
        }
        left += width;
    }
    // Right of the last column the row found above is dropped and a default Cell is returned.
    return {};
}

int TKvnGrid::ActionAt(QPoint pos) const {
    if (!data_.HasActions()) return -1;
    const Cell cell = CellAt(pos);
    if (!data_.IsActionColumn(cell.column) || cell.gridRow < 1 || cell.gridRow > data_.RowCount()) return -1;
    const int offset = pos.x() - ColumnLeft(cell.column) - kActionLeft;
    // Must come before the division, which rounds towards zero: -3 / 32 is 0 and would hit the
    // first icon.
    if (offset < 0) return -1;
    // At 40 pixels into the cell, (40 - 6) / 32 gives action 1. The gap after an icon counts as
    // part of it.
    const int action = offset / kActionPitch;
    return action < data_.ActionCount() ? action : -1;
}

int TKvnGrid::ResizeBorderAt(QPoint pos) const {
    if (pos.y() < 0 || pos.y() >= kRowHeight) return -1;
    int found = -1;
    // The last match wins. A column of width 0 shares its border with the one before it, and this
    // way it is the one that gets dragged open.
    for (int c = 0; c < ColumnCount(); ++c)
        if (std::abs(pos.x() - (ColumnLeft(c) + ColumnWidth(c))) <= kResizeGrip) found = c;
    return found;
}

// Tells whether pos is on the expander of a row that can expand or collapse. The zone is measured
// from the left edge of column 0, so it moves along when the grid is scrolled sideways.
bool TKvnGrid::OverToggle(QPoint pos) const {
    const Cell cell = CellAt(pos);
    if (cell.column != 0 || cell.gridRow < 1) return false;
    const int kind = data_.RowKind(cell.gridRow - 1);
    return cell.gridRow <= data_.RowCount() && (kind == rkExpanded || kind == rkCollapsed) &&
           pos.x() < ColumnLeft(0) + kToggleWidth;
}

// The column must exist, as widths_ is indexed without a check. An unchanged width ends here
// without a repaint.
void TKvnGrid::SetColumnWidth(int column, int width) {
    int& current = widths_[static_cast<size_t>(column)];
    if (current == width) return;
    current = width;
    UpdateScrollBars();
    viewport()->update();
}

void TKvnGrid::UpdateScrollBars() {
    // The header does not scroll, so its height is taken off both the visible part and the
    // content. Scroll values are pixels, which lets CellRect subtract them directly.
    const int visible = std::max(0, viewport()->height() - kRowHeight);
    const int dataHeight = (GridRowCount() - 1) * kRowHeight;
    verticalScrollBar()->setRange(0, std::max(0, dataHeight - visible));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(kRowHeight);
    horizontalScrollBar()->setRange(0, std::max(0, ContentWidth() - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(20);
}

// Rows out of range go to the nearest data position, so callers may simply add or subtract. It
// needs a GridRowCount() of at least 2, as the bounds of std::clamp must not cross.
void TKvnGrid::MoveCurrentRow(int gridRow) {
    gridRow = std::clamp(gridRow, 1, GridRowCount() - 1);
    if (gridRow == currentRow_) return;
    currentRow_ = gridRow;
    ScrollToRow(gridRow);
    viewport()->update();
    ReportSelection();
}

// Scrolls no further than needed: a row above the view goes to its top, one below to its bottom,
// and one fully in view stays where it is.
void TKvnGrid::ScrollToRow(int gridRow) {
    const int top = (gridRow - 1) * kRowHeight;  // in the scrolled data area
    const int visible = viewport()->height() - kRowHeight;
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(top);
    else if (top + kRowHeight > bar->value() + visible)
        bar->setValue(top + kRowHeight - visible);
}

void TKvnGrid::ReportSelection() {
    const int selected = SelectedIndex();
    if (selected == lastReported_) return;
    // Stored before the signal, so a handler that moves the selection again enters here with the
    // right state and the same index is not reported twice.
    lastReported_ = selected;
    AnnounceFocusedChild(this, selected);
    emit OnSelectionChange();
}

// Joins the filled cells and leaves out the action column: "Anna", "" and "Online" read as "Anna,
// Online". A row out of range gives an empty text.
QString TKvnGrid::RowText(int row) const {
    if (row < 0 || row >= data_.RowCount()) return {};
    QStringList cells;
    for (int column = 0; column < ColumnCount(); ++column) {
        if (data_.IsActionColumn(column)) continue;
        const std::string& cell = data_.Cell(row, column);
        if (!cell.empty()) cells.push_back(QStr(T(cell)));
    }
    return cells.join(QStringLiteral(", "));
}

// The hint is preferred to the text. Menu items use the result, and screen reader actions are
// looked up by it.
QString TKvnGrid::ActionText(int action) const {
    const TKvnActions& actions = data_.Actions();
    if (action < 0 || action >= data_.ActionCount()) return {};
    const std::string& hint = actions.hints[static_cast<size_t>(action)];
    return QStr(hint.empty() ? actions.texts[static_cast<size_t>(action)] : hint);
}

void TKvnGrid::TriggerAction(int row, int action) {
    // Checked again here, because a menu may still be open or a tool may still hold an action's
    // name when the masks change.
    if (row < 0 || row >= data_.RowCount() || !data_.ActionEnabled(row, action)) return;
    MoveCurrentRow(row + 1);
    // The signal carries just the action, so the row must be stored before it is emitted. Moving
    // the current row may already have emitted OnSelectionChange.
    clickedRow_ = row;
    clickedAction_ = action;
    emit OnAction(action);
}

void TKvnGrid::ShowRowMenu(int row, const QPoint& globalPos) {
    if (row < 0 || row >= data_.RowCount()) return;
    MoveCurrentRow(row + 1);
    // One menu is kept as a child of the grid and filled anew for each use.
    if (!rowMenu_) rowMenu_ = new QMenu(this);
    rowMenu_->clear();  // built when asked for, in the language of the moment
    for (int action = 0; action < data_.ActionCount(); ++action) {
        QAction* item = rowMenu_->addAction(ActionText(action));
        item->setEnabled(data_.ActionEnabled(row, action));
        // popup() returns at once, so row and action are captured by value for the later choice.
        connect(item, &QAction::triggered, this, [this, row, action] { TriggerAction(row, action); });
    }
    // Receivers can add their own items before the menu opens; if it is still empty then, it does
    // not open.
    emit RowMenu(rowMenu_, row);
    if (!rowMenu_->isEmpty()) rowMenu_->popup(globalPos);
}

void TKvnGrid::UpdateActionCell(std::pair<int, int> hot) {
    if (hot.first >= 0) viewport()->update(CellRect(hot.first + 1, data_.Actions().column));
}

void TKvnGrid::UpdateActionColumn() {
    if (!data_.HasActions()) return;
    const int column = data_.Actions().column;
    // Covers the column below the header; what reaches past the bottom of the viewport is clipped.
    viewport()->update(QRect(ColumnLeft(column), kRowHeight, ColumnWidth(column), viewport()->height()));
}

// Repaints just the cell that loses the highlight and the one that gains it, with hot_ changed in
// between.
void TKvnGrid::SetHot(std::pair<int, int> hot) {
    if (hot == hot_) return;
    UpdateActionCell(hot_);
    hot_ = hot;
    UpdateActionCell(hot_);
}

QString TKvnGrid::HintAt(QPoint pos) const {
    const Cell cell = CellAt(pos);
    if (cell.gridRow < 1) return {};
    return data_.HintAt(cell.gridRow - 1, cell.column, ActionAt(pos));
}

void TKvnGrid::UpdateHover(QPoint pos) {
    const QString hint = HintAt(pos);
    // The pointer may go from one cell to another without leaving the viewport, so an old tooltip
    // has to be hidden here.
    if (hint != hint_) {
        QToolTip::hideText();
        hint_ = hint;
    }
    const int action = ActionAt(pos);
    const int row = action >= 0 ? CellAt(pos).gridRow - 1 : -1;
    SetHot({row, action});

    Qt::CursorShape shape = Qt::ArrowCursor;
    // The resize border goes before the action icons. A disabled icon becomes hot too but keeps
    // the arrow.
    if (ResizeBorderAt(pos) >= 0)
        shape = Qt::SplitHCursor;
    else if (action >= 0 && data_.ActionEnabled(row, action))
        shape = Qt::PointingHandCursor;
    if (viewport()->cursor().shape() != shape) viewport()->setCursor(shape);
}

void TKvnGrid::ClearHover() {
    SetHot({-1, -1});
    hint_.clear();
    viewport()->setCursor(Qt::ArrowCursor);
}

void TKvnGrid::resizeEvent(QResizeEvent*) {
    StretchLastColumn();
    // A change of height alone leaves the column widths as they are, so the scroll bars need their
    // own update.
    UpdateScrollBars();
}

void TKvnGrid::scrollContentsBy(int, int) {
    // The header stays in place while the rows move, so the picture can't just be shifted.
    viewport()->update();
}

void TKvnGrid::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {  // selects the row a context menu is then for
        if (const Cell cell = CellAt(pos); cell.gridRow >= 1) MoveCurrentRow(cell.gridRow);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // Tested before the header click, so starting to drag a border does not sort the column as
    // well.
    if (const int border = ResizeBorderAt(pos); border >= 0) {
        resizingColumn_ = border;
        return;
    }
    const Cell cell = CellAt(pos);
    if (cell.gridRow == 0) {
        // Sorting waits for the release on the same header.
        pressedHeader_ = cell.column;
        return;
    }
    if (OverToggle(pos)) {
        // The index is stored before the signal, which carries none. Toggling leaves the current
        // row alone.
        toggledIndex_ = cell.gridRow - 1;
        emit OnToggle();
        return;
    }
    if (cell.gridRow < 1) return;
    // Looked up before the row is made current, because that may scroll the grid and put another
    // row under pos.
    const int action = ActionAt(pos);
    MoveCurrentRow(cell.gridRow);
    if (action >= 0) TriggerAction(cell.gridRow - 1, action);
}

void TKvnGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (resizingColumn_ >= 0) {
        // Measured from the column's left edge: with that at 100, a pointer at 150 gives 50, and
        // one at 90 gives the minimum of 8.
        SetColumnWidth(resizingColumn_, std::max(kMinColumnWidth, pos.x() - ColumnLeft(resizingColumn_)));
        return;
    }
    UpdateHover(pos);
}

void TKvnGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    resizingColumn_ = -1;
    // Cleared whatever happens next, so a press let go elsewhere has no effect on a later release.
    const int pressed = std::exchange(pressedHeader_, -1);
    if (pressed < 0) return;
    const Cell cell = CellAt(event->position().toPoint());
    if (cell.gridRow != 0 || cell.column != pressed) return;
    sort_ = NextSortState(sort_, pressed);
    // Just the header is repainted for the sort mark; the rows change when a handler of
    // OnSortChange supplies them in the new order.
    viewport()->update(QRect(0, 0, viewport()->width(), kRowHeight));
    emit OnSortChange();
}

void TKvnGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const Cell cell = CellAt(pos);
    // Double clicks on an expander or an icon are two clicks on them, not an "open this row".
    const bool onRow =
        cell.gridRow >= 1 && cell.gridRow <= data_.RowCount() && !OverToggle(pos) && ActionAt(pos) < 0;
    // Qt sends a double click in place of the second press, so it is passed on as one. onRow is
    // worked out before, since the press may scroll or change the rows.
    mousePressEvent(event);
    if (event->button() == Qt::LeftButton && onRow) emit doubleClicked();
}

void TKvnGrid::keyPressEvent(QKeyEvent* event) {
    const int selected = SelectedIndex();
    if (IsContextMenuKey(*event)) {
        event->accept();
        if (selected >= 0)
            ShowRowMenu(selected, viewport()->mapToGlobal(CellRect(selected + 1, 0).bottomLeft()));
        return;
    }
    const int kind = data_.RowKind(selected);
    // Right expands and Left collapses. On other rows both keys fall through to the base class.
    if (selected >= 0 && ((event->key() == Qt::Key_Right && kind == rkCollapsed) ||
                          (event->key() == Qt::Key_Left && kind == rkExpanded))) {
        toggledIndex_ = selected;
        event->accept();
        emit OnToggle();
        return;
    }
    // At least 1, so the page keys still move in a grid too low for a full row.
    const int page = std::max(1, (viewport()->height() - kRowHeight) / kRowHeight);
    switch (event->key()) {
        case Qt::Key_Up:
            MoveCurrentRow(currentRow_ - 1);
            break;
        case Qt::Key_Down:
            MoveCurrentRow(currentRow_ + 1);
            break;
        case Qt::Key_PageUp:
            MoveCurrentRow(currentRow_ - page);
            break;
        case Qt::Key_PageDown:
            MoveCurrentRow(currentRow_ + page);
            break;
        case Qt::Key_Home:
            MoveCurrentRow(1);
            break;
        case Qt::Key_End:
            MoveCurrentRow(GridRowCount() - 1);
            break;
        default:
            // Keys the grid does not use stay unaccepted here and are left to the scroll area.
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    event->accept();
}

void TKvnGrid::focusInEvent(QFocusEvent* event) {
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void TKvnGrid::focusOutEvent(QFocusEvent* event) {
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

// Right clicks come from the viewport (its coordinates), a keyboard's context menu from the grid.
void TKvnGrid::contextMenuEvent(QContextMenuEvent* event) {
    int row = SelectedIndex();
    if (event->reason() == QContextMenuEvent::Mouse) {
        const Cell cell = CellAt(event->pos());
        // A right click counts for the row beneath the pointer, and gives no menu on the header or
        // below the data.
        row = cell.gridRow >= 1 && cell.gridRow <= data_.RowCount() ? cell.gridRow - 1 : -1;
    }
    event->accept();
    // A menu called up by keyboard has no useful pointer position, so it opens at the lower left
    // corner of the selected row.
    if (row >= 0)
        ShowRowMenu(row, event->reason() == QContextMenuEvent::Mouse
                             ? event->globalPos()
                             : viewport()->mapToGlobal(CellRect(row + 1, 0).bottomLeft()));
}

// Tooltip and leave events go to the viewport, not to the grid, so they are caught here.
bool TKvnGrid::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::ToolTip: {
            auto* help = static_cast<QHelpEvent*>(event);
            // Hints stay off until SetActions or SetRowHints has been called.
            const QString hint = showHints_ ? HintAt(help->pos()) : QString();
            if (hint.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), PlainToolTip(hint), viewport());
            return true;
        }
        case QEvent::Leave:
            ClearHover();
            break;
        default:
            break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace kvn
