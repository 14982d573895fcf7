#pragma once

#include <string>

namespace kvn {

// This PC's device key for one server and technician account: 64 lowercase hex characters kept in
// a file of its own under folder (the "zk" folder of the per-user data folder), protected for the
// user account ("dpapi:" text form). The file's name comes from the server's static key and the
// user name, so each combination has its own key.
std::string DeviceKeyFileName(const std::string& serverKey, const std::string& user);

// The stored key, or a new one written in its place when the file is missing, unreadable or
// protected for someone else (the PC then needs a new approval). The folder is made private
// (0700) and the file readable by its owner only (0600). Write failures are ignored: the key
// then lasts for this login. Empty when serverKey is not 64 lowercase hex characters.
std::string LoadOrMakeDeviceKey(const std::string& folder, const std::string& serverKey,
                                const std::string& user);

// The PC's name for the approval list: the computer's name, then " / " and the user's name when known.
std::string DeviceDisplayName();

}  // namespace kvn
