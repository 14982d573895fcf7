#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "techclient/records.h"

namespace kvn {

// Parsers for the members of a "state" message. Each takes one JSON object; an element of a
// list that is not an object throws (the whole message is then refused).
TTargetInfo ParseTarget(const nlohmann::json& row);
TTechCustomer ParseCustomer(const nlohmann::json& obj);
TPairInfo ParsePair(const nlohmann::json& obj);
TTechUser ParseUser(const nlohmann::json& obj);
void ParseStats(const nlohmann::json& obj, TTechStats& stats);
TTechProxy ParseProxy(const nlohmann::json& obj);
// Apps on offer; unusable entries are left out.
TUpdateFileArray ParseApps(const nlohmann::json& list);

// One record per element of the named list member; a missing list gives an empty one.
template <typename Record>
std::vector<Record> ParseList(const nlohmann::json& state, const char* key,
                              Record (*parse)(const nlohmann::json&)) {
    std::vector<Record> out;
    auto it = state.find(key);
    if (it == state.end() || !it->is_array()) return out;
    out.reserve(it->size());
    for (const nlohmann::json& element : *it) out.push_back(parse(element));
    return out;
}

// "yyyy-mm-dd hh:nn:ss" as local time; 0 when the text has another form.
TLocalTime ParseLocalTime(const std::string& text);

// An update file entry when it is usable: a safe name, a SHA-256 of 64 hex characters (lowercased)
// and a size above 0 (and, when maxSize is given, at most that).
bool ParseUpdateFile(const nlohmann::json& element, TUpdateFile& file, int64_t maxSize = 0);

}  // namespace kvn
