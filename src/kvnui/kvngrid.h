#pragma once

#include <QAbstractScrollArea>
#include <utility>

#include "kvnui/kvngriddata.h"

class QMenu;
class QTimer;

namespace kvn {

// The list control of every view: a read-only table with one header row, whole-row selection,
// zebra stripes, optional status dots, an optional two-level tree, per-cell colours and bold text,
// a column of clickable action icons (hover, disabled, busy) and per-row tooltips. Views hand it
// plain arrays; it paints everything itself, only the rows in sight, and repaints only when
// something changed. Grid row 0 is the header, so data row i is grid row i + 1.
class TKvnGrid : public QAbstractScrollArea {
    Q_OBJECT
  public:
    static constexpr int kRowHeight = 27;
    static constexpr int kSpinnerIntervalMs = 60;
    static constexpr int kSpinnerStep = 24;

    explicit TKvnGrid(QWidget* parent = nullptr);

    // Column count = number of titles; widths where given; the last width is also the least width
    // of a stretched last column (80 without widths).
    void SetColumns(TKvnStrings titles, TKvnInts widths, std::vector<bool> rightAligned);
    void SetRows(TKvnMatrix rows, TKvnColors colors, TKvnInts dots);
    // Non-empty kinds switch tree mode on.
    void SetRowKinds(TKvnInts kinds);
    void SetActions(int column, std::vector<char32_t> glyphs, TKvnStrings texts, TKvnStrings hints,
                    int danger);
    void SetActionMasks(TKvnInts masks);
    // Busy actions spin; the spinner runs only while some row has a busy bit.
    void SetBusyMasks(TKvnInts masks);
    void SetBoldMasks(TKvnInts masks);
    void SetRowHints(int column, TKvnStrings hints);
    // Changes one row in place and repaints only that row when it differs; sort, selection,
    // scroll position and the rows' kinds stay.
    void SetRow(int row, TKvnRow data);

    int SelectedIndex() const;
    void SelectIndex(int row);
    int RowKind(int row) const { return data_.RowKind(row); }
    bool ActionEnabled(int row, int action) const { return data_.ActionEnabled(row, action); }
    int ActionCount() const { return data_.ActionCount(); }
    const std::vector<char32_t>& ActionGlyphs() const { return data_.Actions().glyphs; }
    int RowCount() const { return data_.RowCount(); }
    // The cell texts as handed over, untranslated.
    const TKvnMatrix& Rows() const { return data_.Rows(); }
    // Everything the rows show, as handed over.
    const TKvnGridData& Data() const { return data_; }
    // The order in which the caller should show its rows for the current sort state.
    void SortOrder(TKvnInts& order, const TKvnMatrix& rows) const;

    // Measures header and cells once the grid first paints data; later rows keep the widths.
    void AutoSizeColumns();
    void StretchLastColumn();

    bool StretchLast() const { return stretchLast_; }
    void SetStretchLast(bool stretch);
    const std::string& EmptyText() const { return emptyText_; }
    void SetEmptyText(std::string text);
    int SortColumn() const { return sort_.column; }
    bool SortDescending() const { return sort_.descending; }
    int ClickedRow() const { return clickedRow_; }
    int ClickedAction() const { return clickedAction_; }
    int ToggledIndex() const { return toggledIndex_; }

    int ColumnCount() const { return static_cast<int>(widths_.size()); }
    // The column's title as shown, translated.
    QString Title(int column) const;
    int ColumnWidth(int column) const;
    // A cell in viewport coordinates; grid row 0 is the header.
    QRect CellRect(int gridRow, int column) const;
    // Data row and action under the mouse, or -1 each.
    std::pair<int, int> HotAction() const { return hot_; }
    int SpinnerAngle() const { return spinnerAngle_; }
    // Advances the busy glyphs by one step (what the spinner timer does every 60 ms).
    void SpinnerTick();

    // What the row offers to a screen reader and in its context menu: its cells as shown, joined
    // (the action column left out), and the actions' texts (their tooltips).
    QString RowText(int row) const;
    QString ActionText(int action) const;
    // Selects the row and runs the action as a click on its icon does, when the row allows it.
    void TriggerAction(int row, int action);
    // The row context menu (the row's actions, then what RowMenu adds) at the global point; also
    // what a right click, the menu key and Shift+F10 open. Nothing opens for an empty menu.
    void ShowRowMenu(int row, const QPoint& globalPos);

  signals:
    void OnAction(int actionIndex);
    void OnSelectionChange();
    void OnSortChange();
    void OnToggle();
    void doubleClicked();
    // The row menu is about to open with the row's actions: a view adds its own entries here.
    void RowMenu(QMenu* menu, int row);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

  private:
    struct Cell {
        int gridRow = -1;  // 0 header, -1 none
        int column = -1;
    };

    int GridRowCount() const { return std::max(data_.RowCount(), 1) + 1; }
    bool RightAligned(int column) const;
    int ColumnLeft(int column) const;
    int ContentWidth() const;
    Cell CellAt(QPoint pos) const;
    int ActionAt(QPoint pos) const;
    int ResizeBorderAt(QPoint pos) const;
    bool OverToggle(QPoint pos) const;

    void SetColumnWidth(int column, int width);
    void UpdateSpinner();
    void UpdateScrollBars();
    void MoveCurrentRow(int gridRow);
    void ScrollToRow(int gridRow);
    void ReportSelection();
    void UpdateHover(QPoint pos);
    void SetHot(std::pair<int, int> hot);
    void UpdateActionCell(std::pair<int, int> hot);
    void UpdateActionColumn();
    QString HintAt(QPoint pos) const;
    void ClearHover();

    void DrawHeaderCell(QPainter& painter, int column, const QRect& rect) const;
    void DrawDataCell(QPainter& painter, int gridRow, int column, const QRect& rect) const;
    void DrawActions(QPainter& painter, int row, const QRect& rect) const;
    void DrawText(QPainter& painter, const QRect& rect, const QString& text, bool alignRight) const;

    TKvnGridData data_;
    TKvnStrings titles_;
    TKvnInts givenWidths_;  // as last passed to SetColumns
    std::vector<bool> rightAligned_;
    TKvnInts widths_;
    int minLastWidth_ = 80;
    bool stretchLast_ = false;
    std::string emptyText_;
    TKvnSortState sort_;

    int currentRow_ = 1;
    int lastReported_ = -1;
    int clickedRow_ = -1;
    int clickedAction_ = -1;
    int toggledIndex_ = -1;
    std::pair<int, int> hot_{-1, -1};
    bool showHints_ = false;
    QString hint_;

    int resizingColumn_ = -1;
    int pressedHeader_ = -1;

    QMenu* rowMenu_ = nullptr;
    QTimer* spinner_ = nullptr;
    int spinnerAngle_ = 0;
    bool autoSized_ = false;
    bool autoSizePending_ = false;
};

}  // namespace kvn
