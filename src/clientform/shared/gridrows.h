#pragma once

#include <utility>

#include "kvnui/kvngriddata.h"

namespace kvn {

class TKvnGrid;

// Everything a view hands its grid on a rebuild.
struct TGridRows {
    TKvnMatrix texts;
    TKvnColors colors;
    TKvnInts dots;
    TKvnInts kinds;  // empty: no tree
    TKvnInts actions;
    TKvnInts busy;
    TKvnInts bold;
    TKvnStrings hints;  // per row, for the view's hint column
};

// Hands the rows over to the grid (or to grid data), which repaints only what differs from what it
// shows.
template <class Grid>
void ShowRows(Grid& grid, TGridRows rows, int hintColumn) {
    grid.SetRows(std::move(rows.texts), std::move(rows.colors), std::move(rows.dots));
    grid.SetRowKinds(std::move(rows.kinds));
    grid.SetActionMasks(std::move(rows.actions));
    grid.SetBusyMasks(std::move(rows.busy));
    grid.SetBoldMasks(std::move(rows.bold));
    if (hintColumn >= 0) grid.SetRowHints(hintColumn, std::move(rows.hints));
}

// Some rows built anew for rows the grid shows: row k replaces the grid's row at[k] in place.
struct TChangedRows {
    TGridRows rows;
    std::vector<int32_t> at;
};

// Hands the changed rows over in place; the grid repaints only those that differ.
void ShowChangedRows(TKvnGrid& grid, TChangedRows changed);

// Whether a row built anew differs from the shown one in the column the list is sorted by: it may
// then belong elsewhere, and only a whole rebuild can tell.
bool SortTextChanged(const TKvnSortState& sort, const TKvnStrings& shown, const TKvnStrings& now);

}  // namespace kvn
