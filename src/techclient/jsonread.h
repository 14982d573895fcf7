#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace kvn {

// Typed reads of one member of a server message. A member that is missing, or of another JSON
// type than asked for, yields the default. Integers outside the asked range count as missing.
std::string JStr(const nlohmann::json& obj, const char* key, const std::string& def = {});
int32_t JInt(const nlohmann::json& obj, const char* key, int32_t def = 0);
int64_t JInt64(const nlohmann::json& obj, const char* key, int64_t def = 0);
bool JBool(const nlohmann::json& obj, const char* key, bool def = false);
double JDouble(const nlohmann::json& obj, const char* key, double def = 0);

// The member when it is an object or an array, else null.
const nlohmann::json* JObject(const nlohmann::json& obj, const char* key);
const nlohmann::json* JArray(const nlohmann::json& obj, const char* key);

}  // namespace kvn
