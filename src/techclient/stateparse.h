#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "techclient/records.h"

namespace kvn {

// Parsers for the smaller members of a "state" message (its lists: statereader.h). Each takes one
// JSON object.
void ParseStats(const nlohmann::json& obj, TTechStats& stats);
TTechProxy ParseProxy(const nlohmann::json& obj);
// Apps on offer; unusable entries are left out.
TUpdateFileArray ParseApps(const nlohmann::json& list);

// An update file entry when it is usable: a safe name, a SHA-256 of 64 hex characters (lowercased)
// and a size above 0 (and, when maxSize is given, at most that).
bool ParseUpdateFile(const nlohmann::json& element, TUpdateFile& file, int64_t maxSize = 0);

}  // namespace kvn
