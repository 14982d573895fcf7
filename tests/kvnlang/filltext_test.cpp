/*
 * FillText puts values into %s and %d in order, leaves nothing where a value is missing and keeps
 * other percent signs.
 */
#include "kvnlang/filltext.h"

#include <gtest/gtest.h>

namespace {

TEST(FillText, FillsEachPlaceholderOnce) {
    EXPECT_EQ(kvn::FillText("%s   (noch %d s)", {"482913", "42"}), "482913   (noch 42 s)");
    EXPECT_EQ(kvn::FillText("\"%s\" und %s", {"100 %s", "x"}),
              "\"100 %s\" und x");  // values are not filled again
    EXPECT_EQ(kvn::FillText("%s-%s", {"a"}), "a-");
    EXPECT_EQ(kvn::FillText("100 % sicher", {}), "100 % sicher");
}

}  // namespace
