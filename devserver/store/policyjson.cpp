#include "devserver/store/policyjson.h"

#include <algorithm>
#include <type_traits>

namespace kvn::dev {

namespace {

template <typename T>
void ReadMember(const nlohmann::json& obj, const char* key, T& field) {
    auto it = obj.find(key);
    if (it == obj.end()) return;
    if constexpr (std::is_same_v<T, bool>) {
        if (it->is_boolean()) field = it->get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (it->is_string()) field = it->get<std::string>();
    } else {
        if (it->is_number_integer())
            field = static_cast<T>(std::clamp<int64_t>(it->get<int64_t>(), -100000, 100000));
    }
}

// Code points, not bytes: a password of umlauts is as long as it looks.
size_t CharCount(std::string_view text) {
    size_t n = 0;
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

nlohmann::json PolicyToJson(const TPolicy& p) {
    return {{"minLen", p.minLen},
            {"upper", p.upper},
            {"lower", p.lower},
            {"digit", p.digit},
            {"special", p.special},
            {"maxAge", p.maxAge},
            {"lockTries", p.lockTries},
            {"lockMinutes", p.lockMinutes},
            {"tfa", p.tfa}};
}

TPolicy PolicyFromJson(const nlohmann::json& value) {
    TPolicy p = DevServerPolicyDefaults();
    if (!value.is_object()) return p;
    ReadMember(value, "minLen", p.minLen);
    ReadMember(value, "upper", p.upper);
    ReadMember(value, "lower", p.lower);
    ReadMember(value, "digit", p.digit);
    ReadMember(value, "special", p.special);
    ReadMember(value, "maxAge", p.maxAge);
    ReadMember(value, "lockTries", p.lockTries);
    ReadMember(value, "lockMinutes", p.lockMinutes);
    ReadMember(value, "tfa", p.tfa);
    NormalizePolicy(p);
    return p;
}

std::string PasswordProblem(const TPolicy& policy, std::string_view password) {
    bool upper = false, lower = false, digit = false, special = false;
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
    bool ok = CharCount(password) >= static_cast<size_t>(policy.minLen) && (upper || !policy.upper) &&
              (lower || !policy.lower) && (digit || !policy.digit) && (special || !policy.special);
    return ok ? std::string() : "Das Passwort erfüllt die Richtlinie nicht: " + PolicyText(policy) + ".";
}

}  // namespace kvn::dev
