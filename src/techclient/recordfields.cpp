/*
 * Maps the members of the server's list records onto the client's record types. Each record type
 * has a table that pairs a member name with a small reader function, made at compile time from a
 * pointer to the member it fills. Callers reach the tables through the exported field
 * descriptions, look a member up by name and call its reader, then run the finish step, where
 * there is one, once the whole record is read.
 */
#include "techclient/recordfields.h"

#include <chrono>
#include <utility>

namespace kvn {

namespace {

// The decimal number written with count digits from text[from], or -1 when any of them is no digit.
int Digits(std::string_view text, size_t from, size_t count) {
    // No bounds check here: the caller must make sure that text reaches from + count. Four digits
    // at most are asked for, so int cannot overflow.
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
        // Signs and blanks are refused too, so " 7" gives -1 while "07" gives 7.
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The readers a field table is made of: each sets its member from the value, or to its default
// (empty, 0, false) when the value has another type. A member given twice counts with its last value.
template <typename Member>
struct TMemberOf;
// Splits a pointer to member into its record and value types, so a table entry names only the
// member and the rest follows from it.
template <typename Record, typename Value>
struct TMemberOf<Value Record::*> {
    using TRecord = Record;
    using TValue = Value;
};
// As a reader's parameter type this ties it to one record: an entry for a member of another record
// type does not compile in the table.
template <auto Member>
using TRecordOf = typename TMemberOf<decltype(Member)>::TRecord;

template <auto Member>
void Text(TRecordOf<Member>& record, const TJsonScalar& value) {
    // A string of the text's size: assigning to the empty one would round 16 to 29 bytes up to 30.
    record.*Member = value.kind == TJsonScalar::TKind::Text ? std::string(value.text) : std::string();
}

// The member's own type is the limit: an integer outside its range (a port above 65535) reads as 0.
template <auto Member>
void Integer(TRecordOf<Member>& record, const TJsonScalar& value) {
    using TValue = typename TMemberOf<decltype(Member)>::TValue;
    // in_range compares by value whatever the signs: for a uint16_t member both 70000 and -1 fail
    // and give 0, where a bare cast would turn 70000 into 4464.
    const bool fits = value.kind == TJsonScalar::TKind::Integer && std::in_range<TValue>(value.integer);
    record.*Member = fits ? static_cast<TValue>(value.integer) : TValue{};
}

template <auto Member>
void Flag(TRecordOf<Member>& record, const TJsonScalar& value) {
    // The integer 1 and the text "true" are no flags and read as false.
    record.*Member = value.kind == TJsonScalar::TKind::Flag && value.flag;
}

template <auto Member>
void LocalTime(TRecordOf<Member>& record, const TJsonScalar& value) {
    record.*Member = value.kind == TJsonScalar::TKind::Text ? ParseLocalTime(value.text) : 0;
}

// Names must match the server's exactly, case included. The order of entries is free, but a table
// must stay below 255 entries, since TFieldFinder keeps their indexes in a uint8_t and uses 255
// for none.
constexpr TRecordField<TTargetInfo> kTargetList[] = {
    {"tid", Integer<&TTargetInfo::tid>},     {"customer", Text<&TTargetInfo::customer>},
    {"peer", Text<&TTargetInfo::peer>},      {"secure", Flag<&TTargetInfo::secure>},
    {"mode", Text<&TTargetInfo::mode>},      {"since", LocalTime<&TTargetInfo::since>},
    {"has", Flag<&TTargetInfo::has>},        {"tname", Text<&TTargetInfo::tname>},
    {"rhost", Text<&TTargetInfo::rhost>},    {"rport", Integer<&TTargetInfo::rport>},
    {"pport", Integer<&TTargetInfo::pport>}, {"lport", Integer<&TTargetInfo::lport>},
    {"open", Integer<&TTargetInfo::open>},   {"total", Integer<&TTargetInfo::total>},
    {"bin", Integer<&TTargetInfo::bin>},     {"bout", Integer<&TTargetInfo::bout>},
    {"pbx", Text<&TTargetInfo::pbx>},        {"appver", Text<&TTargetInfo::appver>},
};

// Runs after all members, because rhost and rport may come in either order. It appends, so addr
// must still be empty: "pbx" and 5060 give "pbx:5060". Without both members the result is ":0".
void FinishTarget(TTargetInfo& t) {
    const std::string port = std::to_string(t.rport);
    t.addr.reserve(t.rhost.size() + 1 + port.size());  // one allocation, not one per piece
    t.addr.append(t.rhost).append(1, ':').append(port);
}

constexpr TRecordField<TTechCustomer> kCustomerList[] = {
    {"cid", Text<&TTechCustomer::cid>},
    {"name", Text<&TTechCustomer::name>},
    {"number", Text<&TTechCustomer::number>},
    {"mode", Text<&TTechCustomer::mode>},
    {"peer", Text<&TTechCustomer::peer>},
    {"updated", Text<&TTechCustomer::updated>},
    {"otp", Text<&TTechCustomer::otp>},
    {"pbx", Text<&TTechCustomer::pbx>},
    {"move", Text<&TTechCustomer::move>},
    {"url", Text<&TTechCustomer::url>},
    {"appver", Text<&TTechCustomer::appver>},
    {"appinfo", Text<&TTechCustomer::appinfo>},
    {"updnote", Text<&TTechCustomer::updnote>},
    {"applatest", Text<&TTechCustomer::applatest>},
    {"apptarget", Text<&TTechCustomer::apptarget>},
    {"appcfg", Text<&TTechCustomer::appcfg>},
    {"cfgnote", Text<&TTechCustomer::cfgnote>},
    {"cfgpending", Flag<&TTechCustomer::cfgpending>},
    {"otpLeft", Integer<&TTechCustomer::otpLeft>},
    {"callerCheck", Flag<&TTechCustomer::callerCheck>},
    {"connected", Flag<&TTechCustomer::connected>},
};

constexpr TRecordField<TPairInfo> kPairList[] = {
    {"tid", Integer<&TPairInfo::tid>},       {"customer", Text<&TPairInfo::customer>},
    {"code", Text<&TPairInfo::code>},        {"peer", Text<&TPairInfo::peer>},
    {"number", Text<&TPairInfo::number>},    {"replaces", Flag<&TPairInfo::replaces>},
    {"since", LocalTime<&TPairInfo::since>},
};

// The dates of a user stay texts as sent; only members read with LocalTime become numbers.
constexpr TRecordField<TTechUser> kUserList[] = {
    {"name", Text<&TTechUser::name>},
    {"role", Text<&TTechUser::role>},
    {"created", Text<&TTechUser::created>},
    {"pwChanged", Text<&TTechUser::pwChanged>},
    {"lastActive", Text<&TTechUser::lastActive>},
    {"cred", Integer<&TTechUser::cred>},
    {"cfgedit", Integer<&TTechUser::cfgedit>},
    {"tfa", Flag<&TTechUser::tfa>},
    {"locked", Flag<&TTechUser::locked>},
    {"online", Flag<&TTechUser::online>},
};

}  // namespace

// constinit has these filled before any code runs, so static initialisers in other files can use
// them. Only targets have a finish step; it stays null for the others.
constinit const TRecordFields<TTargetInfo> kTargetFields{kTargetList, &FinishTarget};
constinit const TRecordFields<TTechCustomer> kCustomerFields{kCustomerList};
constinit const TRecordFields<TPairInfo> kPairFields{kPairList};
constinit const TRecordFields<TTechUser> kUserFields{kUserList};

// No time zone is applied: the clock reading is counted as if every day had 86400 seconds.
// 1970-01-02 01:02:03 gives 86400 + 3723 = 90123.
TLocalTime ParseLocalTime(std::string_view text) {
    // The length comes first: it keeps the indexes here and in Digits, up to 18, inside the text.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return 0;
    const int y = Digits(text, 0, 4), mo = Digits(text, 5, 2), d = Digits(text, 8, 2);
    const int h = Digits(text, 11, 2), mi = Digits(text, 14, 2), s = Digits(text, 17, 2);
    // Catches the -1 of Digits before the casts to unsigned below. Upper limits of month and day
    // are left to the calendar check.
    if (y < 0 || mo < 0 || d < 0 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return 0;
    const std::chrono::year_month_day date{std::chrono::year(y),
                                           std::chrono::month(static_cast<unsigned>(mo)),
                                           std::chrono::day(static_cast<unsigned>(d))};
    // Refuses month 13, day 0 or 29 February outside a leap year, which must not reach sys_days.
    if (!date.ok()) return 0;
    const auto days = std::chrono::sys_days(date).time_since_epoch().count();
    // Widened before multiplying: from 2038 on the seconds no longer fit in 32 bits.
    return static_cast<TLocalTime>(days) * 86400 + h * 3600 + mi * 60 + s;
}

}  // namespace kvn
