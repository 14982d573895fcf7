#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "techclient/recordfields.h"

namespace kvn {

// A record member as ReadStateOnDemand hands it on.
struct TNamedScalar {
    std::string_view name;
    TJsonScalar value;
};

// What ReadStateOnDemand finds in a state message, in the order of its text.
class TStateEvents {
  public:
    virtual ~TStateEvents() = default;
    // Whether a member of the message of this name is one of the state's lists.
    virtual bool IsList(std::string_view name) const = 0;
    // A list member, before its records.
    virtual void BeginList(std::string_view name) = 0;
    // A record's text, before anything else of it: true when it is known to be the same as before,
    // which leaves the record out (no Begin, members or End for it).
    virtual bool KnownRecord(std::string_view json) = 0;
    // A record's members come in one or more calls between these two.
    virtual void BeginRecord() = 0;
    virtual void RecordMembers(const TNamedScalar* members, size_t count) = 0;
    virtual void EndRecord() = 0;
    // Any other member of the message, as its JSON text (not checked yet); false to leave the
    // whole text to the DOM.
    virtual bool OtherMember(std::string_view name, std::string_view json) = 0;
};

// simdjson's on-demand parser, made at the first read; its buffers stay as large as the largest text
// it has read.
struct TOnDemandParser {
    struct TParser;
    struct TFree {
        void operator()(TParser* parser) const;
    };
    std::unique_ptr<TParser, TFree> parser;
};

// Reads a message straight from its text, each value checked as it is read, without a tape of the
// whole text in between: far less memory than simdjson's DOM for a large state. It reads only what
// the DOM reads without question. False, at any point of the events, for anything else (a text
// without padding, a value no record field can hold, a number the DOM reads otherwise, an element
// that is no object, a list that is no array, text after the message): the caller then reads the
// whole text with the DOM. Built for simdjson's AVX2 kernel: only for a processor that has AVX2,
// which the caller asks (in code built for any processor).
bool ReadStateOnDemand(TOnDemandParser& parser, const std::string& text, TStateEvents& events);

}  // namespace kvn
