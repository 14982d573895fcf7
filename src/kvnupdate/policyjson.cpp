/*
 * Turns a policy into JSON and back. Reading starts from a copy of the defaults, lets ReadMember
 * overwrite the fields that have a usable member, and normalises last.
 */
#include "kvnupdate/policyjson.h"

#include <algorithm>
#include <type_traits>

namespace kvn {

namespace {

template <typename T>
void ReadMember(const nlohmann::json& obj, const char* key, T& field) {
    // The type is checked before get, which would throw on a mismatch. A number written as 8.0 is
    // no integer to the library and leaves the field alone.
    auto it = obj.find(key);
    if (it == obj.end()) return;
    // Each instantiation compiles just the branch for its field type.
    if constexpr (std::is_same_v<T, bool>) {
        if (it->is_boolean()) field = it->get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (it->is_string()) field = it->get<std::string>();
    } else if (it->is_number_integer()) {
        // Far outside every limit either way; normalising brings it into range.
        field = static_cast<T>(std::clamp<int64_t>(it->get<int64_t>(), -100000, 100000));
    }
}

}  // namespace

nlohmann::ordered_json PolicyToJson(const TPolicy& p) {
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

TPolicy PolicyFromJson(const nlohmann::json& value, const TPolicy& defaults) {
    TPolicy p = defaults;
    // This return skips normalising, so the defaults come back exactly as given.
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
    // Covers the defaults that were kept too: a given default outside its range is changed here.
    NormalizePolicy(p);
    return p;
}

}  // namespace kvn
