#include "techclient/statereader.h"

#include <simdjson.h>
#include <string.h>  // memmem

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <array>
#include <optional>
#include <random>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

#include "techclient/ondemandstate.h"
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

// Builds records from their members one by one by a list's field table: the one reading of a
// record, for the documents below and for the events of the on-demand reader.
template <typename Record>
class TRecordBuilder {
  public:
    explicit TRecordBuilder(const TRecordFields<Record>& fields) : fields_(fields), finder_(fields) {}

    void Begin(Record& record) {
        record_ = &record;
        place_ = 0;
    }
    void Member(std::string_view name, const TJsonScalar& value) {
        if (const TRecordField<Record>* field = finder_.Find(name, place_++)) field->read(*record_, value);
    }
    void End() {
        if (fields_.finish) fields_.finish(*record_);
    }

  private:
    const TRecordFields<Record>& fields_;
    TFieldFinder<Record> finder_;
    Record* record_ = nullptr;
    size_t place_ = 0;
};

template <typename Document, typename Record>
Record ReadRecord(typename Document::TValue value, TRecordBuilder<Record>& builder) {
    Record record;
    builder.Begin(record);
    const bool isObject =
        Document::Members(value, [&](std::string_view name, typename Document::TValue member) {
            builder.Member(name, Document::Scalar(member));
        });
    if (!isObject) throw std::runtime_error("list element is not an object");
    builder.End();
    return record;
}

template <typename Document, typename Record>
std::vector<Record> ReadList(const std::optional<typename Document::TValue>& list,
                             const TRecordFields<Record>& fields) {
    if (!list) return {};
    TRecordBuilder<Record> builder(fields);
    return Document::template List<Record>(
        *list, [&](typename Document::TValue element) { return ReadRecord<Document>(element, builder); });
}

// Which of the state's lists a member of this name is: 0 to 3, or -1 for none of them.
int ListSlot(std::string_view name) {
    static constexpr std::string_view kLists[] = {"rows", "customers", "pairs", "users"};
    for (int slot = 0; slot < 4; ++slot)
        if (name == kLists[slot]) return slot;
    return -1;
}

// Calls use(records, fields) with the list of that slot in lists and its field table.
template <typename Use>
void WithList(int slot, TStateLists& lists, Use&& use) {
    switch (slot) {
        case 0:
            use(lists.targets, kTargetFields);
            break;
        case 1:
            use(lists.customers, kCustomerFields);
            break;
        case 2:
            use(lists.pairs, kPairFields);
            break;
        default:
            use(lists.users, kUserFields);
            break;
    }
}

// The list members of a state message by name; the last of each name counts.
template <typename Document>
struct TListMembers {
    using TValue = typename Document::TValue;
    std::optional<TValue> values[4];  // by ListSlot

    // False for a member that is no list of the state.
    bool Take(std::string_view name, TValue value) {
        const int slot = ListSlot(name);
        if (slot < 0) return false;
        values[slot] = value;
        return true;
    }

    TStateLists Read() const {
        TStateLists lists;
        for (int slot = 0; slot < 4; ++slot)
            WithList(slot, lists, [&](auto& records, const auto& fields) {
                records = ReadList<Document>(values[slot], fields);
            });
        return lists;
    }
};

// A member beside the lists, as the readers of nlohmann::json take it.
nlohmann::json OtherMember(simdjson::dom::element value) {
    return nlohmann::json::parse(simdjson::minify(value));
}

bool IsState(simdjson::dom::element mt) {
    std::string_view type;
    return !mt.get_string().get(type) && type == "state";
}

// The records of one list as the on-demand reader brings their members.
class TListSink {
  public:
    virtual ~TListSink() = default;
    virtual bool Known(std::string_view json) = 0;
    virtual void Begin() = 0;
    virtual void Members(const TNamedScalar* members, size_t count) = 0;
    virtual void End() = 0;
};

// A record's text as the parser remembers it.
using TPrint = XXH128_hash_t;

// The fingerprints of each list's records, by ListSlot.
using TListPrints = std::array<std::vector<TPrint>, 4>;

// The records of a list from the on-demand reader's events: those whose text has the fingerprint
// of the record at the same place before are left out, the others read and their places noted.
template <typename Record>
class TRecordSink final : public TListSink {
  public:
    TRecordSink(std::vector<Record>& records, TListChanges& changes, const TRecordFields<Record>& fields,
                const std::vector<TPrint>& before, std::vector<TPrint>& after, uint64_t seed)
        : records_(records),
          changes_(changes),
          builder_(fields),
          before_(before),
          after_(after),
          seed_(seed) {
        // A later member of the same name counts.
        records_.clear();
        changes_.places.clear();
        changes_.size = 0;
        after_.clear();
        after_.reserve(before_.size());  // the lists seldom change their length
    }
    bool Known(std::string_view json) override {
        const size_t place = after_.size();
        const TPrint print = XXH3_128bits_withSeed(json.data(), json.size(), seed_);
        after_.push_back(print);
        changes_.size = after_.size();
        if (place < before_.size() && XXH128_isEqual(before_[place], print)) return true;
        changes_.places.push_back(static_cast<uint32_t>(place));
        return false;
    }
    void Begin() override { builder_.Begin(records_.emplace_back()); }
    void Members(const TNamedScalar* members, size_t count) override {
        for (size_t i = 0; i < count; ++i) builder_.Member(members[i].name, members[i].value);
    }
    void End() override { builder_.End(); }

  private:
    std::vector<Record>& records_;
    TListChanges& changes_;
    TRecordBuilder<Record> builder_;
    const std::vector<TPrint>& before_;
    std::vector<TPrint>& after_;
    uint64_t seed_;
};

// The changes of each list, by ListSlot.
constexpr TListChanges TStateChanges::*kListChanges[] = {&TStateChanges::targets, &TStateChanges::customers,
                                                         &TStateChanges::pairs, &TStateChanges::users};

}  // namespace

struct TStateParser::TParsers {
    TOnDemandParser onDemand;
    simdjson::dom::parser dom;  // for the texts the on-demand reader leaves, and beside the lists
    TListPrints prints;         // of the lists returned last
    TListPrints fresh;          // of the message being read
    uint64_t seed = 0;
};

namespace {

// The lists and the other members of a state message from the on-demand reader's events. The other
// members go through the DOM one by one, as small texts, and on into rest as on the DOM path.
class TStateListEvents final : public TStateEvents {
  public:
    TStateListEvents(TStateParser::TParsers& parsers, TStateLists& lists, nlohmann::json& rest)
        : parsers_(parsers), lists_(lists), rest_(rest) {
        rest_ = nlohmann::json::object();
        lists_.changes.emplace();
        for (std::vector<TPrint>& prints : parsers_.fresh) prints.clear();  // for lists it lacks
    }
    bool IsState() const { return state_; }

    bool IsList(std::string_view name) const override { return ListSlot(name) >= 0; }
    void BeginList(std::string_view name) override {
        const int slot = ListSlot(name);
        TListChanges& changes = (*lists_.changes).*kListChanges[slot];
        WithList(slot, lists_, [&](auto& list, const auto& fields) {
            using TRecord = typename std::remove_reference_t<decltype(list)>::value_type;
            sink_ = std::make_unique<TRecordSink<TRecord>>(list, changes, fields, parsers_.prints[slot],
                                                           parsers_.fresh[slot], parsers_.seed);
        });
    }
    bool KnownRecord(std::string_view json) override { return sink_->Known(json); }
    void BeginRecord() override { sink_->Begin(); }
    void RecordMembers(const TNamedScalar* members, size_t count) override { sink_->Members(members, count); }
    void EndRecord() override { sink_->End(); }
    bool OtherMember(std::string_view name, std::string_view json) override {
        simdjson::dom::element value;
        if (parsers_.dom.parse(json.data(), json.size()).get(value)) return false;
        if (name == "mt") state_ = kvn::IsState(value);  // the last counts
        rest_[std::string(name)] = kvn::OtherMember(value);
        return true;
    }

  private:
    TStateParser::TParsers& parsers_;
    TStateLists& lists_;
    nlohmann::json& rest_;
    std::unique_ptr<TListSink> sink_;
    bool state_ = false;
};

// The whole text through simdjson's DOM: false when it refuses the text or it is no state.
bool ReadWithDom(simdjson::dom::parser& parser, const std::string& text, TStateLists& lists,
                 nlohmann::json& rest) {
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
        rest[std::string(name)] = OtherMember(value);
    }
    if (!mt || !IsState(*mt)) return false;
    lists = members.Read();
    return true;
}

}  // namespace

TStateLists ParseStateLists(const nlohmann::json& state) {
    TListMembers<TJsonDocument> lists;
    TJsonDocument::Members(
        &state, [&](std::string_view name, const nlohmann::json* value) { lists.Take(name, value); });
    return lists.Read();
}

TStateParser::TStateParser() : parsers_(std::make_unique<TParsers>()) {
    std::random_device random;
    parsers_->seed = (static_cast<uint64_t>(random()) << 32) ^ random();
}
TStateParser::~TStateParser() = default;

void TStateParser::Forget() {
    for (std::vector<TPrint>& prints : parsers_->prints) prints.clear();
}

namespace {

// Whether this processor has what the on-demand reader is built for.
bool OnDemandRuns() {
#if defined(__x86_64__)
    static const bool runs = [] {
        const simdjson::implementation* kernel = simdjson::get_available_implementations()["haswell"];
        return kernel != nullptr && kernel->supported_by_runtime_system();
    }();
    return runs;
#else
    return false;
#endif
}

}  // namespace

bool ReadStateMessage(TStateParser& parser, const std::string& text, TStateLists& lists,
                      nlohmann::json& rest) {
    // Only a text with this word can be a state message (an escaped way of writing it takes the
    // general path); the others are not parsed twice. memmem finds it more than twice as fast as a
    // Boyer-Moore-Horspool search in a large state.
    static constexpr std::string_view kWord = "\"state\"";
    if (memmem(text.data(), text.size(), kWord.data(), kWord.size()) == nullptr) return false;
    TStateParser::TParsers& parsers = parser.Parsers();
    if (OnDemandRuns()) {
        TStateListEvents events(parsers, lists, rest);
        const bool read = ReadStateOnDemand(parsers.onDemand, text, events);
        if (read && events.IsState()) {
            parsers.prints.swap(parsers.fresh);
            return true;
        }
        lists = {};
        if (read) return false;  // a well-formed message of another kind
    }
    if (!ReadWithDom(parsers.dom, text, lists, rest)) return false;
    parser.Forget();  // whole lists, without fingerprints
    return true;
}

}  // namespace kvn
