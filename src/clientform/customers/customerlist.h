#pragma once

#include <string>
#include <vector>

#include "clientform/customers/appupdatenotes.h"
#include "clientform/customers/customertexts.h"
#include "clientform/shared/gridrows.h"
#include "clientform/shared/viewstate.h"

namespace kvn {

// One row of the customers list: a pairing waiting for approval or a customer.
struct TDialRow {
    bool IsPair = false;
    int32_t Tid = 0;        // pairing id
    std::string Code;       // check code, or "SN:" + serial number of a devices-registration PBX
    bool Replaces = false;  // approving replaces a pairing of the same name
    bool Connected = false;
    // Pairing rows fill only name, number, peer and updated (the request's time).
    TTechCustomer Customer;
};

// Columns of the customers grid.
enum TCustomerColumn {
    cuCustomer,
    cuState,
    cuMode,
    cuNumber,
    cuPin,
    cuConnection,
    cuPbxType,
    cuPbx,
    cuApp,
    cuUpdated,
    cuActions,
    cuCount
};

// Action icons of a customer row, by their bit in the action mask.
enum TCustomerAction {
    acCredentials = 0,
    acAppSettings = 1,
    acAppUpdate = 2,
    acCustomerLog = 3,
    acDelete = 4
};

// Tile filters of the customers list (the main window's values).
enum TCustomerFilter { cfNone = 0, cfConnected = 1, cfWaiting = 2, cfOlderApp = 4 };

struct TCustomerOptions {
    int tileFilter = cfNone;
    std::string filter;  // lower-cased search text; it never hides pairings
    TKvnSortState sort;
    int64_t nowMs = 0;  // for the update notes
};

// Where a row of the customers list comes from: an index into the state's pairs or customers.
struct TDialRef {
    bool pair = false;
    int32_t index = 0;
};

// The rows of the customers grid and the counts the tiles show.
struct TCustomerList {
    TGridRows rows;
    std::vector<TDialRef> refs;  // per row: the record it shows
    std::string newestAppVersion;
    int olderAppCount = 0;
    int waitingPairings = 0;
    // Customers whose app update counts as running: their rows change when its time is up.
    int appUpdatesRunning = 0;
};

TCustomerList BuildCustomerList(const TViewState& state, const TCustomerOptions& options,
                                TAppInfoCache& appInfos, TAppUpdateNotes& updateNotes);

// The rows that differ when the list built from before (the grid shows its rows shownTexts, each
// standing for the record shown[row]) is seen with after, built anew; false when after moves,
// adds or removes rows or changes the tiles' counts, so that the whole list has to be built. Only
// for a list in which no app update counts as running.
bool ChangedCustomerRows(const TViewState& before, const TViewState& after, const TCustomerOptions& options,
                         const std::vector<TDialRef>& shown, const TKvnMatrix& shownTexts,
                         TAppInfoCache& appInfos, TChangedRows& changed);

// The row a reference of the list stands for, with a copy of its record.
TDialRow DialRowOf(const TViewState& state, TDialRef ref);

// The nine values of the detail panel for a row.
std::vector<std::string> DetailValues(const TDialRow& row, TAppInfoCache& appInfos);

}  // namespace kvn
