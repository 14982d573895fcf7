#pragma once

#include <string>

#include "kvnupdate/clientversion.h"

namespace kvn {

// Compares dotted version numbers component by component: -1, 0 or 1. Missing or non-numeric
// components count as 0, so "1.10" is newer than "1.9" and "2.4" equals "2.4.0".
int CompareVersions(const std::string& a, const std::string& b);

}  // namespace kvn
