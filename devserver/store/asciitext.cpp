/*
 * Folds ASCII letters and trims blanks without consulting the locale, with one helper behind both
 * case functions.
 */
#include "devserver/store/asciitext.h"

#include <algorithm>

namespace kvn::dev {

namespace {
char LowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool SameAsciiNoCase(const std::string& a, const std::string& b) {
    // The range form with both ends also compares lengths, so "ab" and "abc" differ.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return LowerChar(x) == LowerChar(y); });
}

std::string LowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), LowerChar);
    return text;
}

std::string TrimBlanks(const std::string& text) {
    const char* const blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    // Empty or all-blank text must leave here, as substr would throw on npos.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace kvn::dev
