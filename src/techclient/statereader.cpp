#include "techclient/statereader.h"

#include <simdjson.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "techclient/recordfields.h"

namespace kvn {

namespace {

static_assert(kStateTextPadding >= simdjson::SIMDJSON_PADDING);

using TKind = TJsonScalar::TKind;

// The two documents the records are read from: simdjson's, made straight from the message text, and
// nlohmann::json's, for the texts simdjson refuses. Each gives a value's scalar, the members of an
// object (false for any other value) and the records of a list (none for any other value).
struct TSimdDocument {
    using TValue = simdjson::dom::element;

    static TJsonScalar Scalar(TValue value) {
        TJsonScalar scalar;
        switch (value.type()) {
            case simdjson::dom::element_type::STRING:
                scalar.kind = TKind::Text;
                scalar.text = value.get_string().value_unsafe();
                break;
            case simdjson::dom::element_type::INT64:
                scalar.kind = TKind::Integer;
                scalar.integer = value.get_int64().value_unsafe();
                break;
            case simdjson::dom::element_type::BOOL:
                scalar.kind = TKind::Flag;
                scalar.flag = value.get_bool().value_unsafe();
                break;
            default:  // an unsigned integer here lies beyond int64
                break;
        }
        return scalar;
    }

    template <typename Take>
    static bool Members(TValue value, Take&& take) {
        simdjson::dom::object object;
        if (value.get_object().get(object)) return false;
        for (const auto [name, member] : object) take(name, member);
        return true;
    }

    template <typename Record, typename Read>
    static std::vector<Record> List(TValue value, Read&& read) {
        std::vector<Record> records;
        simdjson::dom::array list;
        if (value.get_array().get(list)) return records;
        records.reserve(list.size());
        for (TValue element : list) records.push_back(read(element));
        return records;
    }
};

struct TJsonDocument {
    using TValue = const nlohmann::json*;

    static TJsonScalar Scalar(TValue value) {
        TJsonScalar scalar;
        if (value->is_string()) {
            scalar.kind = TKind::Text;
            scalar.text = value->get_ref<const std::string&>();
        } else if (value->is_number_unsigned()) {  // every integer from 0 up
            if (const auto u = value->get<uint64_t>(); std::in_range<int64_t>(u)) {
                scalar.kind = TKind::Integer;
                scalar.integer = static_cast<int64_t>(u);
            }
        } else if (value->is_number_integer()) {
            scalar.kind = TKind::Integer;
            scalar.integer = value->get<int64_t>();
        } else if (value->is_boolean()) {
            scalar.kind = TKind::Flag;
            scalar.flag = value->get<bool>();
        }
        return scalar;
    }

    template <typename Take>
    static bool Members(TValue value, Take&& take) {
        if (!value->is_object()) return false;
        for (auto it = value->begin(); it != value->end(); ++it) take(it.key(), &*it);
        return true;
    }

    template <typename Record, typename Read>
    static std::vector<Record> List(TValue value, Read&& read) {
        std::vector<Record> records;
        if (!value->is_array()) return records;
        records.reserve(value->size());
        for (const nlohmann::json& element : *value) records.push_back(read(&element));
        return records;
    }
};

// The one reader of the records, over either document.
template <typename Document, typename Record>
Record ReadRecord(typename Document::TValue value, const TRecordFields<Record>& fields,
                  TFieldFinder<Record>& finder) {
    Record record;
    size_t place = 0;
    const bool isObject =
        Document::Members(value, [&](std::string_view name, typename Document::TValue member) {
            if (const TRecordField<Record>* field = finder.Find(name, place++))
                field->read(record, Document::Scalar(member));
        });
    if (!isObject) throw std::runtime_error("list element is not an object");
    if (fields.finish) fields.finish(record);
    return record;
}

template <typename Document, typename Record>
std::vector<Record> ReadList(const std::optional<typename Document::TValue>& list,
                             const TRecordFields<Record>& fields) {
    if (!list) return {};
    TFieldFinder<Record> finder(fields);
    return Document::template List<Record>(*list, [&](typename Document::TValue element) {
        return ReadRecord<Document>(element, fields, finder);
    });
}

// The list members of a state message by name; the last of each name counts.
template <typename Document>
struct TListMembers {
    using TValue = typename Document::TValue;
    std::optional<TValue> rows, customers, pairs, users;

    // False for a member that is no list of the state.
    bool Take(std::string_view name, TValue value) {
        if (name == "rows")
            rows = value;
        else if (name == "customers")
            customers = value;
        else if (name == "pairs")
            pairs = value;
        else if (name == "users")
            users = value;
        else
            return false;
        return true;
    }

    TStateLists Read() const {
        return {ReadList<Document>(rows, kTargetFields), ReadList<Document>(customers, kCustomerFields),
                ReadList<Document>(pairs, kPairFields), ReadList<Document>(users, kUserFields)};
    }
};

}  // namespace

TStateLists ParseStateLists(const nlohmann::json& state) {
    TListMembers<TJsonDocument> lists;
    TJsonDocument::Members(
        &state, [&](std::string_view name, const nlohmann::json* value) { lists.Take(name, value); });
    return lists.Read();
}

bool ReadStateMessage(simdjson::dom::parser& parser, const std::string& text, TStateLists& lists,
                      nlohmann::json& rest) {
    // Only a text with this word can be a state message (an escaped way of writing it takes the
    // general path); the others are not parsed twice. The search skips most of the text unread.
    static const std::string_view kWord = "\"state\"";
    static const std::boyer_moore_horspool_searcher kFindWord(kWord.begin(), kWord.end());
    if (std::search(text.begin(), text.end(), kFindWord) == text.end()) return false;
    simdjson::dom::element document;
    simdjson::dom::object message;
    // In place when the text has room after its end, else in the parser's own copy.
    if (parser.parse(text).get(document) || document.get_object().get(message)) return false;
    TListMembers<TSimdDocument> members;
    std::optional<simdjson::dom::element> mt;  // the last counts
    rest = nlohmann::json::object();
    for (const auto [name, value] : message) {
        if (members.Take(name, value)) continue;
        if (name == "mt") mt = value;
        // The smaller members go on to the readers of nlohmann::json.
        rest[std::string(name)] = nlohmann::json::parse(simdjson::minify(value));
    }
    std::string_view type;
    if (!mt || mt->get_string().get(type) || type != "state") return false;
    lists = members.Read();
    return true;
}

}  // namespace kvn
