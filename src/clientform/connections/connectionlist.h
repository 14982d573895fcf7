#pragma once

#include <string>
#include <unordered_set>

#include "clientform/customers/customertexts.h"
#include "clientform/shared/gridrows.h"
#include "clientform/shared/viewstate.h"

namespace kvn {

// Columns of the connections grid.
enum TConnectionColumn {
    ccCustomer,
    ccKind,
    ccPeer,
    ccTarget,
    ccAddress,
    ccLocalLink,
    ccProxy,
    ccOpen,
    ccReceived,
    ccSent,
    ccSince,
    ccPbx,
    ccApp,
    ccActions,
    ccCount
};

// How the connections list is filtered, grouped and ordered.
struct TConnectionOptions {
    std::string filter;                        // lower-cased search text; empty shows all
    std::unordered_set<std::string> expanded;  // lower-cased names of expanded customers
    std::string newestAppVersion;
    TKvnSortState sort;
    int64_t today = 0;  // days since 1970, for the "Seit" column
    bool operator==(const TConnectionOptions&) const = default;
};

// The rows of the connections grid: one group per customer tunnel, its first row carrying the
// customer's columns, further targets below it unless the group is collapsed.
struct TConnectionList {
    TGridRows rows;
    std::vector<int32_t> targets;  // per row: the index of its target in the state
    int connectedCount = 0;        // customer tunnels, before filtering
};

// Byte counts as shown, remembered per counter: most counters stand still from one tick to the
// next, so their text is formatted once.
class TByteTexts {
  public:
    // The text of a counter; slot names the counter (the same slot on every tick).
    const std::string& Get(size_t slot, int64_t bytes);

  private:
    std::vector<std::pair<int64_t, std::string>> slots_;
};

TConnectionList BuildConnectionList(const TViewState& state, const TConnectionOptions& options,
                                    TAppInfoCache& appInfos, TByteTexts& byteTexts);

// The rows that differ when the list built from before (the grid shows its rows shownTexts, each
// standing for the target shown[row]) is seen with after, built anew; false when after moves,
// adds or removes rows, so that the whole list has to be built.
bool ChangedConnectionRows(const TViewState& before, const TViewState& after,
                           const TConnectionOptions& options, const std::vector<int32_t>& shown,
                           const TKvnMatrix& shownTexts, TAppInfoCache& appInfos, TByteTexts& byteTexts,
                           TChangedRows& changed);

}  // namespace kvn
