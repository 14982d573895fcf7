#pragma once

#include <string>
#include <string_view>

namespace kvn {

// The code people compare when a PC is approved: XXXX-XXXX-XXXX-XXXX from its public key
// (either case).
std::string ZkCheckCode(std::string_view devicePubHex);

// The recovery private key for printing and typing: "KVNZK", then "-" and groups of 8 of the key
// in uppercase followed by a 4-character checksum (82 characters in all).
std::string RecoveryKeyText(std::string_view recoveryPrivHex);

// Reads a recovery text as typed or pasted: only hex digits count (either case; prefix, dashes,
// spaces and line breaks are dropped). False unless exactly 68 remain and the checksum fits.
bool ParseRecoveryKey(std::string_view text, std::string& recoveryPrivHex);

}  // namespace kvn
