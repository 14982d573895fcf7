/*
 * Keeps a policy within its limits, words its password rules and decides who needs a second
 * factor. The values are used as they stand by the other functions, so a policy from outside goes
 * through NormalizePolicy first.
 */
#include "kvnupdate/policy.h"

#include <algorithm>
#include <vector>

#include "kvnlang/kvnlang.h"

namespace kvn {

TPolicy PolicyDefaults() {
    return TPolicy{};
}

void NormalizePolicy(TPolicy& p) {
    p.minLen = std::clamp(p.minLen, 8, 64);
    p.maxAge = std::clamp(p.maxAge, 0, 3650);
    // Negative counts mean no lock-out and 0 stays 0, while 1 and 2 rise to 3: -5 gives 0, 2 gives
    // 3, 80 gives 50.
    if (p.lockTries < 0) p.lockTries = 0;
    if (p.lockTries == 1 || p.lockTries == 2) p.lockTries = 3;
    p.lockTries = std::min(p.lockTries, 50);
    p.lockMinutes = std::clamp(p.lockMinutes, 1, 1440);
    if (p.tfa != "off" && p.tfa != "optional" && p.tfa != "admin" && p.tfa != "all") p.tfa = "optional";
}

std::string PolicyText(const TPolicy& policy) {
    std::string format = T("mindestens %d Zeichen");
    std::string text;
    // A translation without %d is shown as it is, without the number.
    if (size_t at = format.find("%d"); at != std::string::npos)
        text = format.replace(at, 2, std::to_string(policy.minLen));
    else
        text = format;

    std::vector<std::string> classes;
    if (policy.upper) classes.push_back(T("Grossbuchstabe"));
    if (policy.lower) classes.push_back(T("Kleinbuchstabe"));
    if (policy.digit) classes.push_back(T("Ziffer"));
    if (policy.special) classes.push_back(T("Sonderzeichen"));
    if (classes.empty()) return text;
    text += T(", darin: ");
    // The comma goes before each entry but the first.
    for (size_t i = 0; i < classes.size(); ++i) text += (i ? ", " : "") + classes[i];
    return text;
}

bool SecondFactorRequired(const TPolicy& policy, const std::string& role) {
    return policy.tfa == "all" || (policy.tfa == "admin" && role == "admin");
}

}  // namespace kvn
