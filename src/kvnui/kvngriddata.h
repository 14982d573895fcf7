#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace kvn {

// The arrays the views hand to the grid. Texts are German UTF-8; the grid translates them when it
// draws or measures them.
using TKvnStrings = std::vector<std::string>;
using TKvnMatrix = std::vector<TKvnStrings>;
using TKvnColors = std::vector<std::vector<QColor>>;  // an invalid QColor is the default text colour
using TKvnInts = std::vector<int32_t>;

// Row kinds of the two-level tree; any other value is a plain row.
enum TKvnRowKind : int32_t { rkPlain = 0, rkExpanded = 1, rkCollapsed = 2, rkChild = 3 };

// The header's sort arrow: column -1 means unsorted.
struct TKvnSortState {
    int column = -1;
    bool descending = false;
    bool operator==(const TKvnSortState&) const = default;
};

// A header click cycles the clicked column through ascending, descending and unsorted.
TKvnSortState NextSortState(TKvnSortState current, int clickedColumn);

// The key a cell sorts by: its UTF-8 text lower-cased, compared byte by byte.
std::string SortKey(const std::string& text);

// The display order of rows for the sort state: stable, so equal keys keep their input order in
// both directions; a missing cell sorts as the empty text.
TKvnInts SortOrder(const TKvnMatrix& rows, TKvnSortState sort);

// The action icons of one column. Texts stand in for the glyphs when no icon font exists.
struct TKvnActions {
    int column = -1;
    std::vector<char32_t> glyphs;
    TKvnStrings texts = {};
    TKvnStrings hints;
    int danger = -1;
    bool operator==(const TKvnActions&) const = default;
};

// One data row with its colours, dot, masks and hint: what a view hands the grid to change a row
// in place.
struct TKvnRow {
    TKvnStrings texts = {};
    std::vector<QColor> colors = {};
    int32_t dot = -1;
    int32_t actions = 0;
    int32_t busy = 0;
    int32_t bold = 0;
    std::string hint = {};
};

// Everything the grid shows, with the lookups its painting and mouse handling need. Missing data
// never fails: cells, masks, colours and kinds beyond their arrays read as empty, off or default.
// Each setter returns false and keeps the old data when the new data is identical, so an unchanged
// refresh costs one comparison and no repaint.
class TKvnGridData {
  public:
    // Masks address columns and actions 0 to 29.
    static constexpr int kMaskBits = 30;

    bool SetRows(TKvnMatrix rows, TKvnColors colors, TKvnInts dots);
    bool SetRowKinds(TKvnInts kinds);
    // Pads missing texts with "?" and missing hints with empty ones.
    bool SetActions(TKvnActions actions);
    bool SetActionMasks(TKvnInts masks);
    bool SetBusyMasks(TKvnInts masks);
    bool SetBoldMasks(TKvnInts masks);
    bool SetRowHints(int column, TKvnStrings hints);
    // Replaces one existing row; its kind and the row count stay. False when out of range or
    // unchanged.
    bool SetRow(int row, TKvnRow data);

    int RowCount() const { return static_cast<int>(rows_.size()); }
    const TKvnMatrix& Rows() const { return rows_; }
    bool TreeMode() const { return !kinds_.empty(); }
    int RowKind(int row) const;
    const std::string& Cell(int row, int column) const;
    QColor CellColor(int row, int column) const;
    bool Bold(int row, int column) const;
    // -1 when the row has no status dot.
    int Dot(int row) const;
    bool AnyDot() const;

    const TKvnActions& Actions() const { return actions_; }
    bool HasActions() const { return !actions_.glyphs.empty(); }
    int ActionCount() const { return static_cast<int>(actions_.glyphs.size()); }
    bool IsActionColumn(int column) const { return HasActions() && column == actions_.column; }
    bool ActionEnabled(int row, int action) const;
    bool ActionBusy(int row, int action) const;
    int32_t BusyMask(int row) const;
    bool AnyBusy() const;

    bool operator==(const TKvnGridData&) const = default;

    // Stripe number of a data row; in tree mode children share their parent's stripe.
    int StripeNumber(int row) const;
    // Whether a separator line runs below the row; in tree mode only below a whole group.
    bool LineBelow(int row) const;

    // The tooltip over a cell: the action's hint (with a note when the row does not allow the
    // action) when action >= 0, else the row hint of the hint column.
    QString HintAt(int row, int column, int action) const;

  private:
    void CountStripes();

    TKvnMatrix rows_;
    TKvnColors colors_;
    TKvnInts dots_;
    TKvnInts kinds_;
    TKvnActions actions_;
    TKvnInts actionMasks_;
    TKvnInts busyMasks_;
    TKvnInts boldMasks_;
    int hintColumn_ = -1;
    TKvnStrings hints_;
    TKvnInts stripes_;  // tree mode: stripe number per row, recounted when rows or kinds change
};

}  // namespace kvn
