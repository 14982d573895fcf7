#pragma once

#include <string>

namespace kvn::dev {

// Names, host names and protocol tokens compare without regard to ASCII case; other bytes
// (umlauts in UTF-8) compare as they are.
bool SameAsciiNoCase(const std::string& a, const std::string& b);
std::string LowerAscii(std::string text);

// Without leading and trailing blanks (space, tab, CR, LF).
std::string TrimBlanks(const std::string& text);

}  // namespace kvn::dev
