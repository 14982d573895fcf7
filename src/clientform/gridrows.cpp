/*
 * Hands a view's row data to its grid in one go; hints are passed on only when hintColumn is zero
 * or more.
 */
#include "clientform/gridrows.h"

#include "kvnui/kvngrid.h"

namespace kvn {

void ShowRows(TKvnGrid& grid, const TGridRows& rows, int hintColumn) {
    grid.SetRows(rows.texts, rows.colors, rows.dots);
    grid.SetRowKinds(rows.kinds);
    grid.SetActionMasks(rows.actions);
    grid.SetBusyMasks(rows.busy);
    grid.SetBoldMasks(rows.bold);
    if (hintColumn >= 0) grid.SetRowHints(hintColumn, rows.hints);
}

}  // namespace kvn
