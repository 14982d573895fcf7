#pragma once

#include <nlohmann/json.hpp>

#include "kvnupdate/policy.h"

namespace kvn {

// The policy as JSON members in their fixed order (as "policy-set" sends them and the server
// reports them).
nlohmann::ordered_json PolicyToJson(const TPolicy& policy);

// A received policy: members that are missing or of the wrong JSON type keep the given
// defaults; the result is normalised. Anything but an object gives the defaults.
TPolicy PolicyFromJson(const nlohmann::json& value, const TPolicy& defaults = PolicyDefaults());

}  // namespace kvn
