#pragma once

#include <string>
#include <string_view>

namespace kvn {

// Text helpers for the ASCII parts of addresses, HTTP headers and the names the server sends.

// Blanks and control characters: codes below 33.
inline bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) < 33;
}

// The text without blanks and control characters at either end.
std::string TrimBlanksAndControls(std::string_view text);

// Equal when ASCII letters are compared without regard to case.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace kvn
