#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// The text cut at every ":", empty fields kept ("a::b" gives three fields).
std::vector<std::string_view> SplitFields(std::string_view text);

// ASCII case conversion of hex texts.
std::string LowerAscii(std::string_view text);
std::string UpperAscii(std::string_view text);

}  // namespace kvn
