#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "techclient/records.h"

namespace simdjson::dom {
class parser;
}

namespace kvn {

// The four large lists of a "state" message.
struct TStateLists {
    TTargetInfoArray targets;
    TTechCustomerArray customers;
    TPairInfoArray pairs;
    TTechUserArray users;
};

// The lists of a parsed state message. A list element that is not an object throws (the whole
// message is then refused).
TStateLists ParseStateLists(const nlohmann::json& state);

// Room after a text's end (within its capacity) that lets ReadStateMessage parse it in place.
constexpr size_t kStateTextPadding = 64;

// Reads a "state" message straight from its text: the lists without a document of nlohmann::json in
// between (several times faster for thousands of customers), the other members into rest. Both
// readers read the records by the same field tables, so the records are the same, also from
// hostile text. False when the text is no state message or the parser refuses it (numbers beyond
// 64 bits, nesting beyond its depth): the caller then takes the general path, which decides about
// it as always. Throws like ParseStateLists for a list element that is not an object.
bool ReadStateMessage(simdjson::dom::parser& parser, const std::string& text, TStateLists& lists,
                      nlohmann::json& rest);

}  // namespace kvn
