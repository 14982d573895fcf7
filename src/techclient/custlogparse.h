#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvn {

// One entry of a customer log answer.
struct TCustlogRow {
    int64_t ts = 0;  // milliseconds since 1970 (UTC)
    std::string kind, user, text, name;
};

// A message of the customer log mailbox ("custlog" or "custlog-removed"), read leniently: members
// of the wrong type count as missing, list elements that are no objects are skipped.
struct TCustlogAnswer {
    enum TType { Other, Log, Removed };
    TType type = Other;
    // "custlog"
    int32_t req = -1;  // -1 when missing
    std::string error;
    std::vector<TCustlogRow> rows;  // newest first, as sent
    bool more = false;
    // "custlog-removed": customer number and name ("?" when it has none); entries without a
    // number are skipped.
    std::vector<std::pair<std::string, std::string>> removed;
};

// False when the text is not a JSON object.
bool ParseCustlogAnswer(const std::string& raw, TCustlogAnswer& answer);

}  // namespace kvn
