/*
 * Keeps local port numbers in a section of the settings file, one line per server and key.
 * LoadPortMemory parses the lines into two maps, pinned and remembered; SavePortMemory takes the
 * server's old lines out, merges their dates with what was seen now and writes the maps back
 * within an age and a line limit. LineKey and ValueText write the form that ParseEntry reads, so
 * they must change together. The caller passes today in, normally from PortMemoryToday.
 */
#include "techclient/portmemory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/inifile.h"

namespace kvn {

namespace {

constexpr char kSection[] = "Ports";
constexpr char kKeySeparator = '\x01';  // between the parts of a forward key
constexpr char kPinMark[] = "pin";

// One field of a line: bytes that would end a key, a value or a line are written as %XX.
std::string Encode(const std::string& field) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : field) {
        // Everything up to 0x20 covers the space between fields and the key separator; '%' is
        // included so that Decode can reverse the result. "a b" becomes "a%20b". Bytes from 0x80
        // up pass unchanged, so UTF-8 names stay as they are.
        if (c <= 0x20 || c == 0x7F || c == '%' || c == '=' || c == '[' || c == ']' || c == ';') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string Decode(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape needs two more characters, both hex digits. Anything else is copied as it
        // stands: "5%" and "%zz" come back unchanged.
        const int high = i + 2 < field.size() && field[i] == '%' ? HexValue(field[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(field[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Empty parts are kept, and empty text gives one empty part, so a key with an empty part survives
// being split and joined again.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// "SERVER PART PART..." from a server address and a forward key.
std::string LineKey(const std::string& serverUrl, const std::string& key) {
    std::string line = Encode(serverUrl);
    // The key is split before encoding, so each space in the result separates fields and none
    // comes from a name. Server "srv" with the parts "a b" and "443" gives "srv a%20b 443".
    for (const std::string& part : Split(key, kKeySeparator)) line += ' ' + Encode(part);
    return line;
}

std::string DateText(int64_t day) {
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// Days since 1970 of "YYYY-MM-DD"; -1 when it is no such date.
int64_t DayOf(const std::string& text) {
    int year = 0;
    unsigned month = 0, day = 0;
    char rest = 0;
    // The %c catches text after the day: a clean date converts exactly three fields.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &year, &month, &day, &rest) != 3)
        return -1;
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                           std::chrono::day{day}};
    // 2024-02-30 has the right form but is no day of the calendar, so it gives -1.
    return date.ok() ? std::chrono::sys_days{date}.time_since_epoch().count() : -1;
}

// One line of the section: "PORT DATE" or "PORT DATE pin".
struct TEntry {
    std::string server;  // decoded
    std::string key;     // decoded forward or pin key
    uint16_t port = 0;
    int64_t day = -1;
    bool pin = false;
};

// Undoes LineKey and ValueText. On false the entry may be partly filled, so callers use it only
// after true.
bool ParseEntry(const std::string& lineKey, const std::string& value, TEntry& entry) {
    const std::vector<std::string> fields = Split(lineKey, ' ');
    const std::vector<std::string> values = Split(value, ' ');
    if (fields.size() < 2 || values.size() < 2 || values.size() > 3) return false;
    entry.server = Decode(fields[0]);
    entry.key.clear();
    for (size_t i = 1; i < fields.size(); ++i)
        entry.key += (i > 1 ? std::string(1, kKeySeparator) : "") + Decode(fields[i]);
    int port = 0;
    char rest = 0;
    // "8080x" converts two items and is refused. The range test comes before the cast to 16 bits,
    // which would otherwise turn 65537 into 1.
    if (std::sscanf(values[0].c_str(), "%d%c", &port, &rest) != 1 || port < 1 || port > 65535) return false;
    entry.port = static_cast<uint16_t>(port);
    entry.day = DayOf(values[1]);
    entry.pin = values.size() == 3 && values[2] == kPinMark;
    // A third word other than the pin mark makes the line invalid, as does a date before 1970.
    return entry.day >= 0 && (values.size() == 2 || entry.pin);
}

std::string ValueText(uint16_t port, int64_t day, bool pin) {
    return std::to_string(port) + " " + DateText(day) + (pin ? std::string(" ") + kPinMark : "");
}

bool SameServer(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts are needed because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

int64_t PortMemoryToday() {
    // Counted in UTC, so the date changes at UTC midnight, not at local midnight.
    return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()).time_since_epoch().count();
}

TPortMemory LoadPortMemory(const std::string& iniPath, const std::string& serverUrl, int64_t today) {
    const TIniFile ini(iniPath);
    TPortMemory memory;
    for (const std::string& lineKey : ini.ReadKeys(kSection)) {
        TEntry entry;
        if (!ParseEntry(lineKey, ini.ReadString(kSection, lineKey, ""), entry) ||
            !SameServer(entry.server, serverUrl))
            continue;
        // An entry exactly 90 days old is kept, one of 91 days is not. A date in the future gives
        // a negative age and is kept.
        if (today - entry.day > kPortMemoryDays) continue;
        (entry.pin ? memory.pinned : memory.remembered)[entry.key] = entry.port;
    }
    return memory;
}

bool SavePortMemory(const std::string& iniPath, const std::string& serverUrl, const TPortMemory& memory,
                    const std::map<std::string, bool>& seen, int64_t today) {
    TIniFile ini(iniPath);
    // Taken before the first change, to tell at the end whether the file needs writing.
    const std::string before = ini.Text();
    // The dates the file has for this server's entries, then the server's lines out.
    std::map<std::string, int64_t> days;
    std::vector<std::pair<int64_t, std::string>> others;  // date and line key of other servers' entries
    for (const std::string& lineKey : ini.ReadKeys(kSection)) {
        TEntry entry;
        const bool valid = ParseEntry(lineKey, ini.ReadString(kSection, lineKey, ""), entry);
        if (valid && !SameServer(entry.server, serverUrl)) {
            others.emplace_back(entry.day, lineKey);
            continue;
        }
        // The prefix keeps the dates of a pin and of a remembered port apart when both have the
        // same key.
        if (valid) days[(entry.pin ? "p" : "r") + entry.key] = entry.day;
        // Reached by this server's lines and by lines that do not parse; other servers' valid
        // lines have left the loop above.
        ini.DeleteKey(kSection, lineKey);
    }
    // Today for a key marked true in seen, else the date from the file, else today for a new
    // entry. False in seen counts like a missing key.
    auto dayOf = [&](const std::string& key, const char* kind) {
        if (auto it = seen.find(key); it != seen.end() && it->second) return today;
        auto it = days.find(kind + key);
        return it == days.end() ? today : it->second;
    };
    std::vector<std::pair<int64_t, std::pair<std::string, std::string>>> own;  // date, line key, value
    for (const auto& [key, port] : memory.remembered)
        own.push_back({dayOf(key, "r"), {LineKey(serverUrl, key), ValueText(port, dayOf(key, "r"), false)}});
    for (const auto& [key, port] : memory.pinned)
        own.push_back({dayOf(key, "p"), {LineKey(serverUrl, key), ValueText(port, dayOf(key, "p"), true)}});
    // Expired entries go before the line limit is applied, so they take no room from newer ones or
    // from other servers.
    std::erase_if(own, [&](const auto& e) { return today - e.first > kPortMemoryDays; });
    // Over the bound: the oldest lines go first, this server's newest stay.
    std::sort(own.begin(), own.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (own.size() > kPortMemoryFileLines) own.resize(kPortMemoryFileLines);
    std::sort(others.begin(), others.end());
    // Deletes just the excess, oldest first: 1500 others and 700 own lines are 200 too many, so i
    // runs from 0 to 199. The limit is added on the left because a subtraction of unsigned sizes
    // could wrap below zero.
    for (size_t i = 0; i + kPortMemoryFileLines < others.size() + own.size() && i < others.size(); ++i)
        ini.DeleteKey(kSection, others[i].second);
    // Back to key order, so that the order of writing does not depend on the dates.
    std::sort(own.begin(), own.end(),
              [](const auto& a, const auto& b) { return a.second.first < b.second.first; });
    for (const auto& [day, line] : own) ini.WriteString(kSection, line.first, line.second);
    // Unchanged text counts as success without touching the file.
    return ini.Text() == before || ini.Save();
}

}  // namespace kvn
