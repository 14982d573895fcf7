#pragma once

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

// Hands the rows over to the grid, which repaints only what differs from what it shows.
void ShowRows(TKvnGrid& grid, TGridRows rows, int hintColumn);

}  // namespace kvn
