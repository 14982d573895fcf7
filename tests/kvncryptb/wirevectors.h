#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace kvntest {

// The wire vectors computed by a separate implementation: the copy in tests/data/vectors, or
// another file of the same form named by KVN_VECTORS.
inline nlohmann::json WireVectors() {
    const char* chosen = std::getenv("KVN_VECTORS");
    const std::string path = chosen != nullptr && *chosen != '\0' ? chosen : KVN_WIRE_VECTORS;
    std::ifstream in(path, std::ios::binary);
    nlohmann::json vectors = nlohmann::json::parse(in, nullptr, false);
    if (!vectors.is_object()) ADD_FAILURE() << path << " is missing or not JSON";
    return vectors;
}

}  // namespace kvntest
