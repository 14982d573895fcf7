#pragma once

#include <string>

namespace kvn {

// Protects a text for the current user account: "dpapi:" + lowercase hex of the protected blob.
// Empty for an empty text or when protection is not available.
std::string DpapiProtect(const std::string& text);

// The text that DpapiProtect protected; empty for anything else (wrong prefix, damaged blob,
// another user's blob, missing key).
std::string DpapiUnprotect(const std::string& protectedText);

}  // namespace kvn
