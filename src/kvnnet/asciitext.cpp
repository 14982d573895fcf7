/*
 * Trims text at both ends and compares ASCII letters without regard to case.
 */
#include "kvnnet/asciitext.h"

#include <algorithm>

namespace kvn {

std::string TrimBlanksAndControls(std::string_view text) {
    auto first = std::find_if_not(text.begin(), text.end(), IsBlankOrControl);
    auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlankOrControl).base();
    // In all-blank text first stops at the end and last at the beginning, so the reversed range
    // must yield an empty string.
    return first < last ? std::string(first, last) : std::string();
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace kvn
