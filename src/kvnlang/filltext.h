#pragma once

#include <string>
#include <vector>

namespace kvn {

// Fills the "%s" and "%d" placeholders of a pattern in order, in one pass (a value that itself
// holds "%s" is not filled again). Missing values leave their placeholder empty.
std::string FillText(const std::string& pattern, const std::vector<std::string>& values);

}  // namespace kvn
