#pragma once

#include <string>

namespace kvn {

// The computer's name: $HOSTNAME, or the system's host name when that is empty.
std::string ComputerName();
// The logged-in user's name: $USER; empty when not set.
std::string LoginName();

}  // namespace kvn
