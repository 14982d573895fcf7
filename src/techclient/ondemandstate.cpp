// simdjson builds its on-demand reader only for the kernel a file is compiled for: this file is
// compiled for its AVX2 kernel (see CMakeLists.txt), and its code runs only where the processor has
// AVX2. So nothing here may become inline code that other files share: the linker could keep this
// file's copy for all of them. The code keeps to simdjson's on-demand classes, which no other file
// uses, to plain values and to calls of functions defined elsewhere; the test
// OnDemandState.ObjectSharesNoInlineCode checks the object file for shared code.
#include "techclient/ondemandstate.h"

#include <cstdint>
#include <string>
#include <string_view>

#if defined(__x86_64__)

#define SIMDJSON_BUILTIN_IMPLEMENTATION haswell
#include <simdjson.h>

namespace kvn {

struct TOnDemandParser::TParser {
    simdjson::ondemand::parser onDemand;
};

void TOnDemandParser::TFree::operator()(TParser* parser) const {
    delete parser;
}

namespace {

using TKind = TJsonScalar::TKind;
using TValue = simdjson::ondemand::value;

// Anything the reader leaves to the DOM: thrown where it is met, caught at the top.
struct TUnusual {};

void Check(simdjson::error_code error) {
    if (error != simdjson::SUCCESS) throw TUnusual{};
}

// An integer within 64 bits, as the DOM reads it. A minus zero, a number with a fraction or an
// exponent, and one beyond int64 (which the DOM reads otherwise, or refuses) are left to the DOM.
void ReadNumber(TValue value, TJsonScalar& scalar) {
    const std::string_view token = value.raw_json_token();  // with any blanks after it
    if (token.starts_with("-0")) throw TUnusual{};
    for (char c : token)  // numbers are short
        if (c == '.' || c == 'e' || c == 'E') throw TUnusual{};
    simdjson::ondemand::number_type type;
    Check(value.get_number_type().get(type));
    if (type != simdjson::ondemand::number_type::signed_integer) throw TUnusual{};
    Check(value.get_int64().get(scalar.integer));
    scalar.kind = TKind::Integer;
}

// A record member's value: a text, an integer, a flag or null; a list or an object is unusual.
TJsonScalar Scalar(TValue value) {
    TJsonScalar scalar;
    simdjson::ondemand::json_type type;
    Check(value.type().get(type));
    switch (type) {
        case simdjson::ondemand::json_type::string:
            Check(value.get_string().get(scalar.text));
            scalar.kind = TKind::Text;
            break;
        case simdjson::ondemand::json_type::number:
            ReadNumber(value, scalar);
            break;
        case simdjson::ondemand::json_type::boolean:
            Check(value.get_bool().get(scalar.flag));
            scalar.kind = TKind::Flag;
            break;
        case simdjson::ondemand::json_type::null: {
            bool null = false;
            Check(value.is_null().get(null));
            if (!null) throw TUnusual{};
            break;
        }
        default:
            throw TUnusual{};
    }
    return scalar;
}

// A member's name: as it stands in the text where it has no escapes (the usual case), which spares
// copying it. The text holds the name's closing quote.
std::string_view Name(simdjson::simdjson_result<simdjson::ondemand::field>& member, const char* textEnd) {
    simdjson::ondemand::raw_json_string raw;
    Check(member.key().get(raw));
    const char* start = raw.raw();
    for (const char* c = start; c < textEnd && *c != '\\'; ++c)  // names are short
        if (*c == '"') return {start, static_cast<size_t>(c - start)};
    std::string_view name;
    Check(member.unescaped_key().get(name));
    return name;
}

// Members are handed on in batches of this many.
constexpr size_t kBatch = 32;

void ReadList(std::string_view name, TValue value, const char* textEnd, TStateEvents& events) {
    simdjson::ondemand::array list;
    Check(value.get_array().get(list));
    events.BeginList(name);
    TNamedScalar batch[kBatch];
    for (auto element : list) {
        TValue recordValue;
        simdjson::ondemand::object record;
        Check(std::move(element).get(recordValue));
        Check(recordValue.get_object().get(record));
        // Its text up to the next element: skipped over, which finds its end but reads nothing.
        std::string_view json;
        Check(record.raw_json().get(json));
        if (events.KnownRecord(json)) continue;
        Check(record.reset().error());
        events.BeginRecord();
        size_t held = 0;
        for (auto member : record) {
            TValue memberValue;
            batch[held].name = Name(member, textEnd);
            Check(member.value().get(memberValue));
            batch[held].value = Scalar(memberValue);  // also of unknown members: reading checks them
            if (++held == kBatch) {
                events.RecordMembers(batch, held);
                held = 0;
            }
        }
        if (held > 0) events.RecordMembers(batch, held);
        events.EndRecord();
    }
}

// Reads a scalar: only a value that was read has what follows it checked by the next step.
void Consume(TValue value, simdjson::ondemand::json_type type) {
    std::string_view text;
    double number = 0;
    bool flag = false;
    switch (type) {
        case simdjson::ondemand::json_type::string:
            Check(value.get_string().get(text));
            break;
        case simdjson::ondemand::json_type::number:
            Check(value.get_double().get(number));
            break;
        case simdjson::ondemand::json_type::boolean:
            Check(value.get_bool().get(flag));
            break;
        default:
            Check(value.is_null().get(flag));
            if (!flag) throw TUnusual{};
            break;
    }
}

// The text of a member beside the lists; the caller checks it.
std::string_view Json(TValue value) {
    simdjson::ondemand::json_type type;
    Check(value.type().get(type));
    std::string_view json;
    if (type == simdjson::ondemand::json_type::object) {
        simdjson::ondemand::object object;
        Check(value.get_object().get(object));
        Check(object.raw_json().get(json));
    } else if (type == simdjson::ondemand::json_type::array) {
        simdjson::ondemand::array array;
        Check(value.get_array().get(array));
        Check(array.raw_json().get(json));
    } else {
        json = value.raw_json_token();
        Consume(value, type);
    }
    return json;
}

void Read(simdjson::ondemand::parser& parser, const std::string& text, TStateEvents& events) {
    const char* textEnd = text.data() + text.size();
    simdjson::ondemand::document document;
    simdjson::ondemand::object message;
    Check(parser.iterate(text.data(), text.size(), text.capacity()).get(document));
    Check(document.get_object().get(message));
    for (auto member : message) {
        TValue value;
        const std::string_view name = Name(member, textEnd);
        Check(member.value().get(value));
        if (events.IsList(name))
            ReadList(name, value, textEnd, events);
        else if (!events.OtherMember(name, Json(value)))
            throw TUnusual{};
    }
    // The DOM refuses anything after the message: on demand, a place left to read tells.
    const char* after = nullptr;
    if (document.current_location().get(after) == simdjson::SUCCESS) throw TUnusual{};
}

}  // namespace

bool ReadStateOnDemand(TOnDemandParser& parser, const std::string& text, TStateEvents& events) {
    if (text.capacity() < text.size() + simdjson::SIMDJSON_PADDING) return false;
    try {
        if (!parser.parser) parser.parser.reset(new TOnDemandParser::TParser());
        Read(parser.parser->onDemand, text, events);
        return true;
    } catch (const TUnusual&) {
        return false;
    }
}

}  // namespace kvn

#else

namespace kvn {

void TOnDemandParser::TFree::operator()(TParser*) const {}

bool ReadStateOnDemand(TOnDemandParser&, const std::string&, TStateEvents&) {
    return false;
}

}  // namespace kvn

#endif
