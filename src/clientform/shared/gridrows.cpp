/*
 * Moves the row data into the grid, one kind at a time; the rows are taken by value, so a caller
 * can give up its copy with std::move.
 */
#include "clientform/shared/gridrows.h"

#include "kvnui/kvngrid.h"

namespace kvn {

void ShowRows(TKvnGrid& grid, TGridRows rows, int hintColumn) {
    grid.SetRows(std::move(rows.texts), std::move(rows.colors), std::move(rows.dots));
    grid.SetRowKinds(std::move(rows.kinds));
    grid.SetActionMasks(std::move(rows.actions));
    grid.SetBusyMasks(std::move(rows.busy));
    grid.SetBoldMasks(std::move(rows.bold));
    // A negative column means the view has no hint column, and the hints are dropped.
    if (hintColumn >= 0) grid.SetRowHints(hintColumn, std::move(rows.hints));
}

}  // namespace kvn
