/*
 * Copies a pattern to the output, putting the next value in place of each placeholder.
 */
#include "kvnlang/filltext.h"

namespace kvn {

std::string FillText(const std::string& pattern, const std::vector<std::string>& values) {
    std::string out;
    out.reserve(pattern.size() + 16);
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A '%' before any other character, or at the end, is copied as it stands: "50%" stays
        // "50%".
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
            if (next < values.size()) out += values[next];
            ++next;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace kvn
