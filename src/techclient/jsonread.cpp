/*
 * Reads single members of a parsed JSON message without throwing on a wrong type. The readers find
 * their value through Member and test its type before converting it; JInt and JInt64 share the
 * range checks of IntMember. JObject and JArray return pointers into the caller's document, valid
 * only while that document lives unchanged.
 */
#include "techclient/jsonread.h"

#include <limits>
#include <string_view>

namespace kvn {

namespace {

const nlohmann::json* Member(const nlohmann::json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(std::string_view(key));  // one length, not one per comparison
    return it == obj.end() ? nullptr : &*it;
}

template <typename Int>
Int IntMember(const nlohmann::json& obj, const char* key, Int def) {
    const nlohmann::json* v = Member(obj, key);
    if (!v) return def;
    // Unsigned comes first because is_number_integer is also true for unsigned values:
    // 18446744073709551615 read as int64_t would become -1 instead of the default.
    if (v->is_number_unsigned()) {
        const auto u = v->get<uint64_t>();
        return u <= static_cast<uint64_t>(std::numeric_limits<Int>::max()) ? static_cast<Int>(u) : def;
    }
    if (v->is_number_integer()) {
        const auto i = v->get<int64_t>();
        // Reached by negative numbers: -3000000000 gives def for int32_t and is kept for int64_t.
        return i >= std::numeric_limits<Int>::min() && i <= std::numeric_limits<Int>::max()
                   ? static_cast<Int>(i)
                   : def;
    }
    return def;
}

}  // namespace

std::string JStr(const nlohmann::json& obj, const char* key, const std::string& def) {
    const nlohmann::json* v = Member(obj, key);
    return v && v->is_string() ? v->get<std::string>() : def;
}

int32_t JInt(const nlohmann::json& obj, const char* key, int32_t def) {
    return IntMember<int32_t>(obj, key, def);
}

int64_t JInt64(const nlohmann::json& obj, const char* key, int64_t def) {
    return IntMember<int64_t>(obj, key, def);
}

bool JBool(const nlohmann::json& obj, const char* key, bool def) {
    const nlohmann::json* v = Member(obj, key);
    return v && v->is_boolean() ? v->get<bool>() : def;
}

double JDouble(const nlohmann::json& obj, const char* key, double def) {
    const nlohmann::json* v = Member(obj, key);
    // Whole numbers count as well, so 5 reads as 5.0.
    return v && v->is_number() ? v->get<double>() : def;
}

const nlohmann::json* JObject(const nlohmann::json& obj, const char* key) {
    const nlohmann::json* v = Member(obj, key);
    return v && v->is_object() ? v : nullptr;
}

const nlohmann::json* JArray(const nlohmann::json& obj, const char* key) {
    const nlohmann::json* v = Member(obj, key);
    return v && v->is_array() ? v : nullptr;
}

}  // namespace kvn
