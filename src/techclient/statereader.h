#pragma once

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "techclient/records.h"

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

// What ReadStateMessage keeps from one message to the next: its parsers, whose buffers stay as large
// as the largest text they have read. One thread at a time.
class TStateParser {
  public:
    TStateParser();
    ~TStateParser();
    TStateParser(const TStateParser&) = delete;
    TStateParser& operator=(const TStateParser&) = delete;

    struct TParsers;
    TParsers& Parsers() { return *parsers_; }

  private:
    std::unique_ptr<TParsers> parsers_;
};

// Reads a "state" message straight from its text: the lists without a document of nlohmann::json in
// between (several times faster for thousands of customers), the other members into rest. Both
// readers read the records by the same field tables, so the records are the same, also from
// hostile text. False when the text is no state message or the parser refuses it (numbers beyond
// 64 bits, nesting beyond its depth): the caller then takes the general path, which decides about
// it as always. Throws like ParseStateLists for a list element that is not an object. A text with
// kStateTextPadding of room after it is read on demand where the processor can, without a tape of
// the whole text (a few MB less memory for a large state); whatever that reader might read
// otherwise, and a text without the room, simdjson's DOM reads, with the same answers.
bool ReadStateMessage(TStateParser& parser, const std::string& text, TStateLists& lists,
                      nlohmann::json& rest);

}  // namespace kvn
