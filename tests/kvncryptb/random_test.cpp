/*
 * RandomHex takes a count of bytes, so 32 gives 64 digits, and two calls must differ.
 */
#include "kvncryptb/random.h"

#include <gtest/gtest.h>

#include "kvncryptb/hex.h"

namespace {

TEST(RandomHex, GivesFreshLowercaseHexOfTheAskedLength) {
    EXPECT_EQ(kvn::RandomHex(0), "");
    const std::string a = kvn::RandomHex(32), b = kvn::RandomHex(32);
    EXPECT_TRUE(kvn::IsHex(a, 32));
    EXPECT_TRUE(kvn::IsHex(kvn::RandomHex(16), 16));
    EXPECT_NE(a, b);
}

}  // namespace
