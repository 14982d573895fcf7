#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kvn::dev {

enum class TJsonRead { Ok, Missing, Broken };

// Reads a whole JSON document; Missing when there is no such file, Broken when it cannot be read
// or parsed (value is then untouched).
TJsonRead ReadJsonFile(const std::string& path, nlohmann::json& value);

// Writes the document atomically (readable by the owner only); false when that fails.
bool WriteJsonFile(const std::string& path, const nlohmann::json& value);

}  // namespace kvn::dev
