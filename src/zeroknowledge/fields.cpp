/*
 * Cuts colon-separated texts into fields and converts ASCII case. The fields are views into the
 * caller's text, so that text must outlive them.
 */
#include "zeroknowledge/fields.h"

#include <algorithm>
#include <cctype>

namespace kvn {

std::vector<std::string_view> SplitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
        const size_t colon = text.find(':', start);
        // Without a further colon the length is npos, which takes the rest: "a:" ends with an
        // empty field.
        fields.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos) return fields;
        start = colon + 1;
    }
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned because tolower is undefined for negative char values.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

}  // namespace kvn
