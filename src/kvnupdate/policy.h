#pragma once

#include <cstdint>
#include <string>

namespace kvn {

// The server's password and login policy.
struct TPolicy {
    int32_t minLen = 8;
    bool upper = false;
    bool lower = false;
    bool digit = false;
    bool special = false;
    int32_t maxAge = 0;     // days; 0 = passwords do not expire
    int32_t lockTries = 5;  // 0 = no lock-out
    int32_t lockMinutes = 15;
    std::string tfa = "all";  // "off", "optional", "admin" or "all"
};

TPolicy PolicyDefaults();

// Brings every value into its allowed range; an unknown second-factor mode becomes "optional".
void NormalizePolicy(TPolicy& policy);

// One line describing the password rules, in the current language.
std::string PolicyText(const TPolicy& policy);

// Whether an account with this role must use a second factor.
bool SecondFactorRequired(const TPolicy& policy, const std::string& role);

}  // namespace kvn
