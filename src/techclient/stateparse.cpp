/*
 * Turns parsed server messages into the records the client works with. Fields are read through the
 * typed readers of jsonread, so a missing or mistyped field becomes a default and does not fail
 * the record. The rows for targets, customers, pairings and users must be objects and throw
 * otherwise, while ParseUpdateFile reports a bad element by returning false and ParseApps leaves
 * it out. The functions keep no state between calls.
 */
#include "techclient/stateparse.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "techclient/jsonread.h"

namespace kvn {

namespace {

const nlohmann::json& RequireObject(const nlohmann::json& element) {
    // Without this check, a row that is a number or null would read as a record full of defaults,
    // with tid 0 and empty names.
    if (!element.is_object()) throw std::runtime_error("list element is not an object");
    return element;
}

uint16_t JPort(const nlohmann::json& obj, const char* key) {
    // Read with 64 bits so that the range test sees the real value: 70000 gives 0, where a plain
    // cast to 16 bits would give 4464. Zero therefore stands for missing and for out of range
    // alike.
    const int64_t value = JInt64(obj, key);
    return value >= 0 && value <= 65535 ? static_cast<uint16_t>(value) : 0;
}

// The decimal number written with count digits from text[from], or -1 when any of them is no digit.
int Digits(const std::string& text, size_t from, size_t count) {
    int value = 0;
    // The caller makes sure that from + count lies within the text; there is no length check here.
    for (size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Upper case is refused, so ParseUpdateFile lowers the text before it asks.
bool IsLowerHex64(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::vector<double> NumberSeries(const nlohmann::json& obj, const char* key) {
    std::vector<double> out;
    // An element that is no number becomes 0.0 instead of being skipped, so the later values keep
    // their positions in the series.
    if (const nlohmann::json* list = JArray(obj, key))
        for (const nlohmann::json& v : *list) out.push_back(v.is_number() ? v.get<double>() : 0.0);
    return out;
}

}  // namespace

TLocalTime ParseLocalTime(const std::string& text) {
    // Only "YYYY-MM-DD HH:MM:SS" is accepted. The length is tested first, which keeps the
    // separators here and the calls of Digits below within the text.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return 0;
    const int y = Digits(text, 0, 4), mo = Digits(text, 5, 2), d = Digits(text, 8, 2);
    const int h = Digits(text, 11, 2), mi = Digits(text, 14, 2), s = Digits(text, 17, 2);
    // Year, month and day are only tested for -1 here, which also keeps the casts to unsigned
    // below from seeing a negative number. A month 13 or a 30 February is caught by date.ok().
    if (y < 0 || mo < 0 || d < 0 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return 0;
    const std::chrono::year_month_day date{std::chrono::year(y),
                                           std::chrono::month(static_cast<unsigned>(mo)),
                                           std::chrono::day(static_cast<unsigned>(d))};
    if (!date.ok()) return 0;
    const auto days = std::chrono::sys_days(date).time_since_epoch().count();
    // No time zone is applied: "1970-01-02 01:00:05" gives 86400 + 3600 + 5 = 90005. The first
    // second of 1970 gives 0, the same as no date.
    return static_cast<TLocalTime>(days) * 86400 + h * 3600 + mi * 60 + s;
}

TTargetInfo ParseTarget(const nlohmann::json& element) {
    const nlohmann::json& row = RequireObject(element);
    TTargetInfo t;
    t.tid = JInt(row, "tid");
    t.customer = JStr(row, "customer");
    t.peer = JStr(row, "peer");
    t.secure = JBool(row, "secure");
    t.mode = JStr(row, "mode");
    t.since = ParseLocalTime(JStr(row, "since"));
    t.has = JBool(row, "has");
    t.tname = JStr(row, "tname");
    t.rhost = JStr(row, "rhost");
    t.rport = JInt(row, "rport");
    // Built from the two fields just read, so it must follow them. With both missing it is ":0".
    t.addr = t.rhost + ":" + std::to_string(t.rport);
    // These two fields hold 16 bits and need the range test of JPort; rport is an int32_t and
    // takes any value that fits.
    t.pport = JPort(row, "pport");
    t.lport = JPort(row, "lport");
    t.open = JInt(row, "open");
    t.total = JInt(row, "total");
    t.bin = JInt64(row, "bin");
    t.bout = JInt64(row, "bout");
    t.pbx = JStr(row, "pbx");
    t.appver = JStr(row, "appver");
    return t;
}

TTechCustomer ParseCustomer(const nlohmann::json& element) {
    const nlohmann::json& o = RequireObject(element);
    TTechCustomer c;
    c.cid = JStr(o, "cid");
    c.name = JStr(o, "name");
    c.number = JStr(o, "number");
    c.mode = JStr(o, "mode");
    c.peer = JStr(o, "peer");
    // Stays text as sent, unlike the since fields of targets and pairings, which go through
    // ParseLocalTime.
    c.updated = JStr(o, "updated");
    c.otp = JStr(o, "otp");
    c.pbx = JStr(o, "pbx");
    c.move = JStr(o, "move");
    c.url = JStr(o, "url");
    c.appver = JStr(o, "appver");
    c.appinfo = JStr(o, "appinfo");
    c.updnote = JStr(o, "updnote");
    c.applatest = JStr(o, "applatest");
    c.apptarget = JStr(o, "apptarget");
    c.appcfg = JStr(o, "appcfg");
    c.cfgnote = JStr(o, "cfgnote");
    c.cfgpending = JBool(o, "cfgpending");
    c.otpLeft = JInt(o, "otpLeft");
    c.callerCheck = JBool(o, "callerCheck");
    c.connected = JBool(o, "connected");
    return c;
}

TPairInfo ParsePair(const nlohmann::json& element) {
    const nlohmann::json& o = RequireObject(element);
    TPairInfo p;
    p.tid = JInt(o, "tid");
    p.customer = JStr(o, "customer");
    p.code = JStr(o, "code");
    p.peer = JStr(o, "peer");
    p.number = JStr(o, "number");
    p.replaces = JBool(o, "replaces");
    // A missing or malformed time gives 0 and does not reject the pairing.
    p.since = ParseLocalTime(JStr(o, "since"));
    return p;
}

TTechUser ParseUser(const nlohmann::json& element) {
    const nlohmann::json& o = RequireObject(element);
    TTechUser u;
    u.name = JStr(o, "name");
    u.role = JStr(o, "role");
    u.created = JStr(o, "created");
    u.pwChanged = JStr(o, "pwChanged");
    u.lastActive = JStr(o, "lastActive");
    u.cred = JInt(o, "cred");
    u.cfgedit = JInt(o, "cfgedit");
    u.tfa = JBool(o, "tfa");
    u.locked = JBool(o, "locked");
    u.online = JBool(o, "online");
    return u;
}

// Fills the caller's record and assigns every field, so values of an earlier message do not
// survive when the new one lacks them.
void ParseStats(const nlohmann::json& o, TTechStats& s) {
    // Tells that a message was parsed, not that its fields were present: an empty object sets it
    // too.
    s.valid = true;
    s.cpu = JDouble(o, "cpu");
    s.cpuHost = JDouble(o, "cpuHost");
    s.rx = JDouble(o, "rx");
    s.tx = JDouble(o, "tx");
    s.mem = JInt64(o, "mem");
    s.memTotal = JInt64(o, "memTotal");
    s.memFree = JInt64(o, "memFree");
    s.rxTotal = JInt64(o, "rxTotal");
    s.txTotal = JInt64(o, "txTotal");
    s.disk = JInt64(o, "disk");
    s.db = JInt64(o, "db");
    s.logSize = JInt64(o, "logSize");
    s.channels = JInt(o, "channels");
    s.started = JStr(o, "started");
    s.os = JStr(o, "os");
    s.hCpu = NumberSeries(o, "hCpu");
    s.hRx = NumberSeries(o, "hRx");
    s.hTx = NumberSeries(o, "hTx");
}

TTechProxy ParseProxy(const nlohmann::json& o) {
    TTechProxy p;
    p.valid = true;
    p.supported = JBool(o, "supported");
    p.caddy = JBool(o, "caddy");
    p.enabled = JBool(o, "enabled");
    p.local = JBool(o, "local");
    p.running = JBool(o, "running");
    p.ownCert = JBool(o, "ownCert");
    p.domain = JStr(o, "domain");
    // The default stands in for a missing member only; an empty string that was sent stays empty.
    p.mode = JStr(o, "mode", "acme");
    p.email = JStr(o, "email");
    p.certUntil = JStr(o, "certUntil");
    p.issuer = JStr(o, "issuer");
    p.error = JStr(o, "error");
    p.info = JStr(o, "info");
    p.probe = JInt(o, "probe");
    p.probeMsg = JStr(o, "probeMsg");
    p.probeLast = JStr(o, "probeLast");
    p.probeDomain = JStr(o, "probeDomain");
    p.trialUntil = JStr(o, "trialUntil");
    p.lan = JBool(o, "lan");
    p.lanActive = JBool(o, "lanActive");
    return p;
}

// On false the file may already be partly filled, so it is used only after true.
bool ParseUpdateFile(const nlohmann::json& element, TUpdateFile& file, int64_t maxSize) {
    if (!element.is_object()) return false;
    file.name = JStr(element, "name");
    file.size = JInt64(element, "size");
    file.sha = JStr(element, "sha");
    // The digest is lowered before it is checked, so upper case digits are accepted. The lambda
    // takes an unsigned char because tolower is undefined for negative values.
    std::transform(file.sha.begin(), file.sha.end(), file.sha.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A missing or mistyped size was read as 0 and fails here. A maxSize of 0 means no upper
    // limit; with 100, a size of 100 passes and 101 does not.
    return IsSafeFileName(file.name) && IsLowerHex64(file.sha) && file.size > 0 &&
           (maxSize == 0 || file.size <= maxSize);
}

TUpdateFileArray ParseApps(const nlohmann::json& list) {
    TUpdateFileArray apps;
    for (const nlohmann::json& element : list)
        if (TUpdateFile file; ParseUpdateFile(element, file)) apps.push_back(std::move(file));
    return apps;
}

}  // namespace kvn
