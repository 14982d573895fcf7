/*
 * Compares version numbers by splitting them at the dots and comparing the parts as numbers from
 * left to right. The first difference decides: "2.4.4" against "2.4.10" gives -1, because 4 is
 * less than 10.
 */
#include "kvnupdate/versions.h"

#include <charconv>
#include <vector>

namespace kvn {

namespace {

std::vector<std::string> SplitDots(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t dot = text.find('.'); dot != std::string::npos; dot = text.find('.', start)) {
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    // The rest after the last dot, possibly empty: "2." gives "2" and "".
    parts.push_back(text.substr(start));
    return parts;
}

// The component trimmed of spaces and control characters, as a number; 0 when it is none.
long long ComponentValue(const std::vector<std::string>& parts, size_t i) {
    if (i >= parts.size()) return 0;
    const std::string& s = parts[i];
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    long long value = 0;
    const char* first = s.data() + b;
    // from_chars does not accept a leading plus sign.
    if (b < e && s[b] == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, s.data() + e, value);
    // The number must fill the whole trimmed part, so "4b" counts as 0, as does a value too large
    // for long long.
    return b == e || ec != std::errc() || ptr != s.data() + e ? 0 : value;
}

}  // namespace

int CompareVersions(const std::string& a, const std::string& b) {
    const std::vector<std::string> pa = SplitDots(a), pb = SplitDots(b);
    for (size_t i = 0; i < pa.size() || i < pb.size(); ++i) {
        const long long x = ComponentValue(pa, i), y = ComponentValue(pb, i);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace kvn
