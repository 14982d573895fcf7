#pragma once

#include <string>

namespace kvn::dev {

// Puts the demo's two small app packages into a fresh apps folder (one that does not exist yet);
// false when the folder or a file cannot be made.
bool WriteDemoAppPackages(const std::string& dir);

}  // namespace kvn::dev
