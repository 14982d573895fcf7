/*
 * Checks the numeric comparison of versions part by part, and the marker string built from the
 * client's version.
 */
#include "kvnupdate/versions.h"

#include <gtest/gtest.h>

namespace {

TEST(Versions, CompareComponentWise) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"2.4.4", "2.4.10", -1}, {"2.4.10", "2.4.4", 1}, {"2.4", "2.4.0", 0},
        {"2.x", "2.0", 0},       {"1.10", "1.9", 1},     {"", "0", 0},
        {"2..1", "2.0.1", 0},    {" 3 .\t1", "3.1", 0},  {"10", "9.99", 1},
        {"1.2.3.4", "1.2.3", 1}, {"-1", "0", -1},        {"99999999999999999999", "1", -1},
    };
    // Missing, empty or non-numeric parts count as 0, so "2.x" equals "2.0" and "2..1" equals
    // "2.0.1". The twenty-digit number ranks below 1.
    for (const Case& c : cases) EXPECT_EQ(kvn::CompareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(std::string(kvn::ClientVersionMarker()), "KVN-CLIENT-VERSION:" KVN_CLIENT_VERSION ";");
}

}  // namespace
