/*
 * Checks how a policy is brought into range, described in words and applied to a role. The three
 * tests are independent of each other and build their own TPolicy values.
 */
#include "kvnupdate/policy.h"

#include <gtest/gtest.h>

#include "kvnlang/kvnlang.h"

namespace {

using kvn::TPolicy;

TEST(Policy, NormalizeBringsValuesIntoRange) {
    struct Case {
        TPolicy in;
        int minLen, maxAge, lockTries, lockMinutes;
        const char* tfa;
    } cases[] = {
        {{4, false, false, false, false, 0, 2, 0, "sometimes"}, 8, 0, 3, 1, "optional"},
        {{65, false, false, false, false, -1, 1, -5, "off"}, 64, 0, 3, 1, "off"},
        {{12, false, false, false, false, 3651, -1, 1441, "admin"}, 12, 3650, 0, 1440, "admin"},
        {{8, false, false, false, false, 90, 0, 15, "all"}, 8, 90, 0, 15, "all"},
        {{8, false, false, false, false, 90, 51, 1, ""}, 8, 90, 50, 1, "optional"},
        {{8, false, false, false, false, 90, 3, 1, "ALL"}, 8, 90, 3, 1, "optional"},
    };
    // NormalizePolicy changes its argument in place, hence the non-const reference. Limits clamp:
    // a length of 65 becomes 64 and an age of 3651 becomes 3650. Lock tries of 1 or 2 rise to 3,
    // while 0 stays 0 and -1 becomes 0. The mode is matched by case, so "ALL" ends as "optional".
    for (Case& c : cases) {
        kvn::NormalizePolicy(c.in);
        EXPECT_EQ(c.in.minLen, c.minLen);
        EXPECT_EQ(c.in.maxAge, c.maxAge);
        EXPECT_EQ(c.in.lockTries, c.lockTries);
        EXPECT_EQ(c.in.lockMinutes, c.lockMinutes);
        EXPECT_EQ(c.in.tfa, c.tfa);
    }
    // The default mode is "all", unlike the "optional" that an unknown mode falls back to.
    const TPolicy d = kvn::PolicyDefaults();
    EXPECT_EQ(std::tie(d.minLen, d.maxAge, d.lockTries, d.lockMinutes, d.tfa),
              std::make_tuple(8, 0, 5, 15, std::string("all")));
}

TEST(Policy, TextListsTheRequiredCharacterClasses) {
    kvn::SetLanguage("de");
    TPolicy p;
    EXPECT_EQ(kvn::PolicyText(p), "mindestens 8 Zeichen");
    p.minLen = 10;
    // The text has a fixed order of classes: the lowercase class set later still appears between
    // uppercase and digit.
    p.upper = p.digit = true;
    EXPECT_EQ(kvn::PolicyText(p), "mindestens 10 Zeichen, darin: Grossbuchstabe, Ziffer");
    p.lower = p.special = true;
    EXPECT_EQ(kvn::PolicyText(p),
              "mindestens 10 Zeichen, darin: Grossbuchstabe, Kleinbuchstabe, Ziffer, Sonderzeichen");
}

TEST(Policy, SecondFactorRequiredByModeAndRole) {
    struct Case {
        const char* tfa;
        const char* role;
        bool required;
    } cases[] = {{"all", "tech", true},    {"all", "admin", true},       {"admin", "admin", true},
                 {"admin", "tech", false}, {"optional", "admin", false}, {"off", "admin", false}};
    // Only under "admin" do these rows differ by role: true for admin, false for tech.
    for (const Case& c : cases) {
        TPolicy p;
        p.tfa = c.tfa;
        EXPECT_EQ(kvn::SecondFactorRequired(p, c.role), c.required) << c.tfa << " " << c.role;
    }
}

}  // namespace
