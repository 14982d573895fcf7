/*
 * Trims and compares text byte by byte without consulting the locale.
 */
#include "kvnlang/asciitext.h"

#include <algorithm>

namespace kvn {

std::string TrimBlanksAndControls(std::string_view text) {
    size_t first = 0, end = text.size();
    while (first < end && IsBlankOrControl(text[first])) ++first;
    while (end > first && IsBlankOrControl(text[end - 1])) --end;
    return std::string(text.substr(first, end - first));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Only A to Z move, as 'Q' (81) to 'q' (113); other bytes must match exactly, and texts of
    // different length are unequal.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace kvn
