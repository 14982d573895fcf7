#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "techclient/techvault.h"

namespace kvn {

// The state line of the server tab's zero-knowledge row (German, translated when shown).
std::string ZkStateText(const std::string& mode);

// The recovery key text file, lines joined by CR LF (translated pieces, key text trimmed).
// created: local time as "dd.mm.yyyy hh:nn".
std::string RecoveryKeyFileText(const std::string& serverUrl, const std::string& created,
                                const std::string& user, const std::string& keyText);

// One row of the approvals list, as the grid shows it.
struct TZkDeviceRow {
    std::vector<std::string> cells;  // Techniker, PC, Prüfcode, Status, Angefragt, Freigegeben von
    bool approved = false;
};
std::vector<TZkDeviceRow> ZkDeviceRows(const TZkDeviceArray& devices, const std::string& ownPub);

// One PC in the list of PCs that keep the key after a revocation: device, user and check code.
std::string ZkRotationRowText(const TZkDevice& device, bool own);

// The approvals dialog's info text for the mode the list returned.
std::string ZkApprovalsInfo(const std::string& mode, bool ownKey);

}  // namespace kvn
