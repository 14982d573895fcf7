/*
 * Checks that CutToChars counts code points, not bytes, and cuts between them.
 */
#include "techclient/newestlines.h"

#include <gtest/gtest.h>

namespace {

TEST(CutToChars, CountsCodePointsAndNeverSplitsOne) {
    struct Case {
        std::string text;
        // Limit in code points: with 2, "äöü" keeps four of its six bytes.
        size_t most;
        std::string cut;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc"},
        {"äöü", 2, "äö"},                              // two bytes each
        {"a€b", 2, "a€"},                              // three bytes
        {"\xF0\x9F\x98\x80x", 1, "\xF0\x9F\x98\x80"},  // four bytes
        {"", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(kvn::CutToChars(c.text, c.most), c.cut) << c.text;
}

}  // namespace
