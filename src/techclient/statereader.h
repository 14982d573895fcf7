#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "techclient/records.h"

namespace kvn {

// Where the records read of a list go when ReadStateMessage left out those that are the same as in
// the lists it returned before.
struct TListChanges {
    size_t size = 0;               // the list's length
    std::vector<uint32_t> places;  // the place of each record read, rising
};

struct TStateChanges {
    TListChanges targets, customers, pairs, users;
};

// The four large lists of a "state" message. Without changes each list is whole; with them a list
// holds only the records read, and UpdateList brings the lists returned before up to them.
struct TStateLists {
    TTargetInfoArray targets;
    TTechCustomerArray customers;
    TPairInfoArray pairs;
    TTechUserArray users;
    std::optional<TStateChanges> changes{};
};

// Brings list (the caller's copy of what ReadStateMessage returned before) up to the one read, by
// the changes of the same TStateLists (which names the list's; no changes: the list read is whole).
// A record that differs is swapped in, so that the one it replaces goes with read (freed by the
// caller later, outside any lock of its). True when anything changed.
template <typename Record>
bool UpdateList(std::vector<Record>& list, std::vector<Record>& read, const std::optional<TStateChanges>& all,
                TListChanges TStateChanges::*which) {
    const TListChanges* changes = all ? &((*all).*which) : nullptr;
    bool changed = false;
    if (!changes) {
        if (read.size() != list.size()) {
            list.swap(read);
            return true;
        }
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] != read[i]) {
                std::swap(list[i], read[i]);
                changed = true;
            }
        return changed;
    }
    changed = list.size() != changes->size;
    list.resize(changes->size);
    for (size_t i = 0; i < read.size() && i < changes->places.size(); ++i) {
        const size_t place = changes->places[i];
        if (place < list.size() && list[place] != read[i]) {
            std::swap(list[place], read[i]);
            changed = true;
        }
    }
    return changed;
}

// The lists of a parsed state message. A list element that is not an object throws (the whole
// message is then refused).
TStateLists ParseStateLists(const nlohmann::json& state);

// Room after a text's end (within its capacity) that lets ReadStateMessage parse it in place.
constexpr size_t kStateTextPadding = 64;

// What ReadStateMessage keeps from one message to the next: its parsers, whose buffers stay as large
// as the largest text they have read, and a fingerprint of each record it returned last. One thread
// at a time.
class TStateParser {
  public:
    TStateParser();
    ~TStateParser();
    TStateParser(const TStateParser&) = delete;
    TStateParser& operator=(const TStateParser&) = delete;

    // The caller's lists are no longer those returned last (it took a state by another path, or
    // cleared them): the next state is read whole.
    void Forget();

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
//
// Read on demand, a record whose text is the same as that of the record at its place in the lists
// returned last is left out unread (it was read then), and the lists come with changes: the caller
// keeps the lists returned, brings them up with UpdateList, and calls Forget when its lists change
// otherwise. A record's text is known by its 128-bit fingerprint (XXH3, seeded at random per
// parser): a server that contrived another text of the same fingerprint would only have the record
// it sent before at that place kept, the new text unread.
bool ReadStateMessage(TStateParser& parser, const std::string& text, TStateLists& lists,
                      nlohmann::json& rest);

}  // namespace kvn
