/*
 * Replaces single grid rows in place and tells when a changed row could need another position in
 * the sorted list.
 */
#include "clientform/shared/gridrows.h"

#include "kvnui/kvngrid.h"

namespace kvn {

namespace {

// A list shorter than the texts, or empty, yields the fill value; an existing entry is moved out,
// so each index is taken once.
template <typename T>
T Take(std::vector<T>& items, size_t index, T fill) {
    return index < items.size() ? std::move(items[index]) : fill;
}

}  // namespace

void ShowChangedRows(TKvnGrid& grid, TChangedRows changed) {
    TGridRows& rows = changed.rows;
    // Stops at the shorter of both lists; kinds are not handed over.
    for (size_t k = 0; k < changed.at.size() && k < rows.texts.size(); ++k)
        grid.SetRow(changed.at[k], {std::move(rows.texts[k]), Take(rows.colors, k, {}),
                                    Take(rows.dots, k, -1), Take(rows.actions, k, 0), Take(rows.busy, k, 0),
                                    Take(rows.bold, k, 0), Take(rows.hints, k, {})});
}

bool SortTextChanged(const TKvnSortState& sort, const TKvnStrings& shown, const TKvnStrings& now) {
    // A negative column means unsorted, so no change can move the row.
    if (sort.column < 0) return false;
    const size_t column = static_cast<size_t>(sort.column);
    // A cell missing on either side counts as changed.
    return column >= shown.size() || column >= now.size() || now[column] != shown[column];
}

}  // namespace kvn
