#pragma once

#include <string>

namespace kvn {

// Keeps small secrets on disk readable for the current user account only, in place of the
// Windows user's data protection. A blob is AES-256-GCM under a 32-byte key in the user's private
// configuration folder ("kvnclient/userkey": folder 0700, file 0600), made from the OS random
// source on first protection. A key file that is not a regular file of this user, that group or
// others may read or write, or that has the wrong size is refused and left as it is.

// Encrypts plain into blob; false when no usable key exists or can be made.
bool ProtectForUser(const std::string& plain, std::string& blob);

// Restores what ProtectForUser encrypted; false (plain empty) for a damaged blob, one made under
// another key, or a missing or refused key. Never creates a key.
bool UnprotectForUser(const std::string& blob, std::string& plain);

// Where the key file lives for the current environment.
std::string UserKeyPath();

}  // namespace kvn
