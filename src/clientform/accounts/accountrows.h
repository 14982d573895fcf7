#pragma once

#include <string>

#include "clientform/shared/gridrows.h"
#include "techclient/records.h"

namespace kvn {

// The columns of the accounts grid and the actions of its last column.
enum TAccountColumn {
    ucName = 0,
    ucRole,
    ucCredentials,
    ucAppSettings,
    ucSecondFactor,
    ucStatus,
    ucLastActive,
    ucPasswordChanged,
    ucCreated,
    ucActions,
    ucColumnCount
};
enum TAccountAction {
    uaPasswordRole = 0,
    uaRights,
    uaResetFactor,
    uaUnlock,
    uaClientPackage,
    uaDelete,
    uaActionCount
};

// What decides whether the accounts view must be rebuilt: the own role and, per account, every
// value the grid shows except the creation time.
std::string AccountsFingerprint(const std::string& ownRole, const TTechUserArray& users);

// Texts, colours and action masks of the accounts grid. ownName is the logged-in user, whose row
// never offers deletion.
TGridRows AccountRows(const TTechUserArray& users, const std::string& ownName);

}  // namespace kvn
