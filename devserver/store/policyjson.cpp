/*
 * Puts this server's own default on top of the shared policy defaults, hands them to the shared
 * JSON reader, and tests passwords against a policy.
 */
#include "devserver/store/policyjson.h"

namespace kvn::dev {

namespace {

// Code points, not bytes: a password of umlauts is as long as it looks.
size_t CharCount(std::string_view text) {
    size_t n = 0;
    // UTF-8 continuation bytes (10xxxxxx) are skipped: "Ä" is C3 84 and counts once.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

TPolicy DevServerPolicyDefaults() {
    TPolicy policy = PolicyDefaults();
    policy.tfa = "optional";
    return policy;
}

TPolicy PolicyFromJson(const nlohmann::json& value) {
    return kvn::PolicyFromJson(value, DevServerPolicyDefaults());
}

std::string PasswordProblem(const TPolicy& policy, std::string_view password) {
    bool upper = false, lower = false, digit = false, special = false;
    // Works on bytes: both bytes of "ä" land in special, so it does not meet the lower-case rule.
    for (unsigned char c : password) {
        if (c >= 'A' && c <= 'Z')
            upper = true;
        else if (c >= 'a' && c <= 'z')
            lower = true;
        else if (c >= '0' && c <= '9')
            digit = true;
        else
            special = true;
    }
    // Each class passes when it is present or not demanded.
    bool ok = CharCount(password) >= static_cast<size_t>(policy.minLen) && (upper || !policy.upper) &&
              (lower || !policy.lower) && (digit || !policy.digit) && (special || !policy.special);
    return ok ? std::string() : "Das Passwort erfüllt die Richtlinie nicht: " + PolicyText(policy) + ".";
}

}  // namespace kvn::dev
