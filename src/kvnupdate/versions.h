#pragma once

#include <string>

namespace kvn {

inline constexpr const char kClientVersion[] = "2.4.4";

// Found in the executable's bytes by whoever checks a client file's version.
inline constexpr const char kVersionMarker[] = "KVN-CLIENT-VERSION:2.4.4;";

std::string ClientVersionMarker();

// Compares dotted version numbers component by component: -1, 0 or 1. Missing or non-numeric
// components count as 0, so "1.10" is newer than "1.9" and "2.4" equals "2.4.0".
int CompareVersions(const std::string& a, const std::string& b);

}  // namespace kvn
