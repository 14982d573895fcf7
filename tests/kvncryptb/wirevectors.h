#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace kvntest {

// The wire vectors computed by a separate implementation, read from the shared folder.
inline nlohmann::json WireVectors() {
    const char* shared = std::getenv("KVN_SHARED_DIR");
    if (!shared) {
        ADD_FAILURE() << "KVN_SHARED_DIR is not set";
        return {};
    }
    std::ifstream in(std::string(shared) + "/vectors/wire-crypto.json");
    nlohmann::json vectors = nlohmann::json::parse(in, nullptr, false);
    if (!vectors.is_object()) ADD_FAILURE() << "wire-crypto.json is missing or not JSON";
    return vectors;
}

}  // namespace kvntest
