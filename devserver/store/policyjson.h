#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "kvnupdate/policyjson.h"

namespace kvn::dev {

// The policy a new server starts with: as the client's defaults, but the second factor is
// optional, so a fresh demo server lets its first administrator in without one.
TPolicy DevServerPolicyDefaults();

// A stored or requested policy read with this server's defaults (kvn::PolicyFromJson).
TPolicy PolicyFromJson(const nlohmann::json& value);

// Why a password does not meet the policy (German), or empty when it does. Character classes are
// ASCII letters and digits; every other character counts as a special character.
std::string PasswordProblem(const TPolicy& policy, std::string_view password);

}  // namespace kvn::dev
