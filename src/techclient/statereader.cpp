/*
 * Turns the text of a "state" message into record lists along two routes that must agree.
 * ParseStateLists works on a finished nlohmann document, while ReadStateMessage walks the text
 * once with simdjson, keeps the four large members aside and converts the others for the nlohmann
 * readers. ReadList then runs one Read function per list element, and these fill their records
 * through the small typed readers at the top. Everything simdjson hands out points into the
 * parser's buffers, so the records must be complete before that parser is used again.
 */
#include "techclient/statereader.h"

#include <simdjson.h>

#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "techclient/stateparse.h"

namespace kvn {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// The readers of jsonread.h for one member's value: another type gives the default, an integer
// outside the asked range as well. A member given twice counts with its last value, as there.
std::string Str(element value) {
    std::string_view text;
    // The text is copied because the view ends with the parser's next parse. A nonzero error code,
    // as for a number or null, gives the empty string.
    return value.get_string().get(text) ? std::string() : std::string(text);
}

template <typename Int>
Int IntOf(element value) {
    // simdjson reports each integer that fits int64_t as INT64, negative or not, and UINT64 only
    // above that.
    if (value.type() == element_type::INT64) {
        const int64_t i = value.get_int64().value_unsafe();
        // The check comes before the cast, so a value is never cut to fit: 3000000000 read as
        // int32_t gives 0, not a negative number.
        return i >= std::numeric_limits<Int>::min() && i <= std::numeric_limits<Int>::max()
                   ? static_cast<Int>(i)
                   : 0;
    }
    if (value.type() == element_type::UINT64) {
        const uint64_t u = value.get_uint64().value_unsafe();
        return u <= static_cast<uint64_t>(std::numeric_limits<Int>::max()) ? static_cast<Int>(u) : 0;
    }
    // Numbers with a fraction or exponent and numbers in quotes end here: 5.0 and "5" both give 0.
    return 0;
}

bool Bool(element value) {
    bool flag = false;
    return value.get_bool().get(flag) ? false : flag;
}

// Read at full width first, so that 70000 becomes 0; a direct cast to 16 bits would make it port
// 4464.
uint16_t Port(element value) {
    const int64_t port = IntOf<int64_t>(value);
    return port >= 0 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

// The exception passes through ReadList and ReadStateMessage to the caller, so one bad element
// refuses the whole message instead of leaving out a record.
simdjson::dom::object RequireObject(element value) {
    simdjson::dom::object object;
    if (value.get_object().get(object)) throw std::runtime_error("list element is not an object");
    return object;
}

// Goes through the members once in the order of the text, instead of looking up each name. Unknown
// names are skipped, and a missing one leaves the field as the record's own default.
TTargetInfo ReadTarget(element value) {
    TTargetInfo t;
    std::string since;
    for (const auto [key, v] : RequireObject(value)) {
        if (key == "tid")
            t.tid = IntOf<int32_t>(v);
        else if (key == "customer")
            t.customer = Str(v);
        else if (key == "peer")
            t.peer = Str(v);
        else if (key == "secure")
            t.secure = Bool(v);
        else if (key == "mode")
            t.mode = Str(v);
        else if (key == "since")
            since = Str(v);
        else if (key == "has")
            t.has = Bool(v);
        else if (key == "tname")
            t.tname = Str(v);
        else if (key == "rhost")
            t.rhost = Str(v);
        else if (key == "rport")
            t.rport = IntOf<int32_t>(v);
        else if (key == "pport")
            t.pport = Port(v);
        else if (key == "lport")
            t.lport = Port(v);
        else if (key == "open")
            t.open = IntOf<int32_t>(v);
        else if (key == "total")
            t.total = IntOf<int32_t>(v);
        else if (key == "bin")
            t.bin = IntOf<int64_t>(v);
        else if (key == "bout")
            t.bout = IntOf<int64_t>(v);
        else if (key == "pbx")
            t.pbx = Str(v);
        else if (key == "appver")
            t.appver = Str(v);
    }
    // Converted after the loop, so that only the last "since" counts and a missing one goes
    // through the same conversion.
    t.since = ParseLocalTime(since);
    // Put together only now because rhost and rport may come in either order. "pbx" and 443 give
    // "pbx:443"; a port that is no usable integer gives "pbx:0".
    t.addr = t.rhost + ":" + std::to_string(t.rport);
    return t;
}

// A member added here has to be added to ParseCustomer too, with the same default, or the record
// would depend on which route read the message. The same holds for the other Read functions and
// their Parse counterparts.
TTechCustomer ReadCustomer(element value) {
    TTechCustomer c;
    for (const auto [key, v] : RequireObject(value)) {
        if (key == "cid")
            c.cid = Str(v);
        else if (key == "name")
            c.name = Str(v);
        else if (key == "number")
            c.number = Str(v);
        else if (key == "mode")
            c.mode = Str(v);
        else if (key == "peer")
            c.peer = Str(v);
        else if (key == "updated")
            c.updated = Str(v);
        else if (key == "otp")
            c.otp = Str(v);
        else if (key == "pbx")
            c.pbx = Str(v);
        else if (key == "move")
            c.move = Str(v);
        else if (key == "url")
            c.url = Str(v);
        else if (key == "appver")
            c.appver = Str(v);
        else if (key == "appinfo")
            c.appinfo = Str(v);
        else if (key == "updnote")
            c.updnote = Str(v);
        else if (key == "applatest")
            c.applatest = Str(v);
        else if (key == "apptarget")
            c.apptarget = Str(v);
        else if (key == "appcfg")
            c.appcfg = Str(v);
        else if (key == "cfgnote")
            c.cfgnote = Str(v);
        else if (key == "cfgpending")
            c.cfgpending = Bool(v);
        else if (key == "otpLeft")
            c.otpLeft = IntOf<int32_t>(v);
        else if (key == "callerCheck")
            c.callerCheck = Bool(v);
        else if (key == "connected")
            c.connected = Bool(v);
    }
    return c;
}

TPairInfo ReadPair(element value) {
    TPairInfo p;
    std::string since;
    for (const auto [key, v] : RequireObject(value)) {
        if (key == "tid")
            p.tid = IntOf<int32_t>(v);
        else if (key == "customer")
            p.customer = Str(v);
        else if (key == "code")
            p.code = Str(v);
        else if (key == "peer")
            p.peer = Str(v);
        else if (key == "number")
            p.number = Str(v);
        else if (key == "replaces")
            p.replaces = Bool(v);
        else if (key == "since")
            since = Str(v);
    }
    p.since = ParseLocalTime(since);
    return p;
}

// The times of a user stay text as sent, unlike "since" of targets and pairs, which becomes a
// TLocalTime.
TTechUser ReadUser(element value) {
    TTechUser u;
    for (const auto [key, v] : RequireObject(value)) {
        if (key == "name")
            u.name = Str(v);
        else if (key == "role")
            u.role = Str(v);
        else if (key == "created")
            u.created = Str(v);
        else if (key == "pwChanged")
            u.pwChanged = Str(v);
        else if (key == "lastActive")
            u.lastActive = Str(v);
        else if (key == "cred")
            u.cred = IntOf<int32_t>(v);
        else if (key == "cfgedit")
            u.cfgedit = IntOf<int32_t>(v);
        else if (key == "tfa")
            u.tfa = Bool(v);
        else if (key == "locked")
            u.locked = Bool(v);
        else if (key == "online")
            u.online = Bool(v);
    }
    return u;
}

// One record per element when the member is a list; else none.
template <typename Record>
std::vector<Record> ReadList(const std::optional<element>& member, Record (*read)(element)) {
    std::vector<Record> out;
    simdjson::dom::array list;
    // The order matters: an absent member is caught before the optional is dereferenced. A member
    // of another type counts as an empty list, while a wrong element inside a list throws.
    if (!member || member->get_array().get(list)) return out;
    out.reserve(list.size());
    for (element value : list) out.push_back(read(value));
    return out;
}

}  // namespace

TStateLists ParseStateLists(const nlohmann::json& state) {
    TStateLists lists;
    lists.targets = ParseList(state, "rows", &ParseTarget);
    lists.customers = ParseList(state, "customers", &ParseCustomer);
    lists.pairs = ParseList(state, "pairs", &ParsePair);
    lists.users = ParseList(state, "users", &ParseUser);
    return lists;
}

// On false the lists are untouched, but rest may already hold members of the refused message, so
// the caller must not use it then. An exception can leave some lists filled.
bool ReadStateMessage(simdjson::dom::parser& parser, const std::string& text, TStateLists& lists,
                      nlohmann::json& rest) {
    // Only a text with this word can be a state message (an escaped way of writing it takes the
    // general path); the others are not parsed twice.
    if (text.find("\"state\"") == std::string::npos) return false;
    element document;
    simdjson::dom::object message;
    if (parser.parse(text.data(), text.size()).get(document) || document.get_object().get(message))
        return false;
    std::optional<element> mt, rows, customers, pairs, users;  // the last of each name counts
    rest = nlohmann::json::object();
    // The lists are only remembered here and read after the loop, because "mt" may stand behind
    // them and nothing should be built for another kind of message.
    for (const auto [key, value] : message) {
        if (key == "rows")
            rows = value;
        else if (key == "customers")
            customers = value;
        else if (key == "pairs")
            pairs = value;
        else if (key == "users")
            users = value;
        else {
            // "mt" is noted and also copied into rest, so rest still looks like a state message
            // without its large lists.
            if (key == "mt") mt = value;
            // The smaller members go on to the readers of nlohmann::json.
            rest[std::string(key)] = nlohmann::json::parse(simdjson::minify(value));
        }
    }
    std::string_view type;
    // The word search above lets through messages that merely have a member named "state", such as
    // {"mt":"x","state":1}; they are turned away here.
    if (!mt || mt->get_string().get(type) || type != "state") return false;
    lists.targets = ReadList(rows, &ReadTarget);
    lists.customers = ReadList(customers, &ReadCustomer);
    lists.pairs = ReadList(pairs, &ReadPair);
    lists.users = ReadList(users, &ReadUser);
    return true;
}

}  // namespace kvn
