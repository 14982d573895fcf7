#pragma once

#include "kvnui/kvngriddata.h"

namespace kvn {

class TKvnGrid;

// Everything a view hands its grid on a rebuild, kept by the view so that an unchanged rebuild
// is one comparison and touches the grid not at all.
struct TGridRows {
    TKvnMatrix texts;
    TKvnColors colors;
    TKvnInts dots;
    TKvnInts kinds;  // empty: no tree
    TKvnInts actions;
    TKvnInts busy;
    TKvnInts bold;
    TKvnStrings hints;  // per row, for the view's hint column
    bool operator==(const TGridRows&) const = default;
};

// Hands copies of the rows to the grid; the grid keeps its own.
void ShowRows(TKvnGrid& grid, const TGridRows& rows, int hintColumn);

}  // namespace kvn
