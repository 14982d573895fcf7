/*
 * Turns the proxy's JSON status message into finished texts, colours and numbers without touching
 * a widget. ReadProxyStatus parses the text once and passes the same JSON object to one helper per
 * row, then to the readers of the hourly table and the message list; their results meet in one
 * TProxyStatusView. A field left unset there tells the dialog to keep what it shows. The current
 * time comes in as an argument, so the day count does not read the clock itself. MessageLevelColor
 * and HourlyScale work afterwards on the lines and the table made here.
 */
#include "clientform/server/proxystatustexts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>

#include "clientform/customers/customertexts.h"
#include "kvnlang/kvnlang.h"
#include "techclient/jsonread.h"

namespace kvn {

namespace {

using enum TLineColor;

std::string Int(int64_t value) {
    return std::to_string(value);
}

// Tells an absent or non-numeric field from a real 0; CaddyRow needs the difference to decide
// whether it shows a running time at all.
bool HasNumber(const nlohmann::json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_number();
}

struct TDate {
    int year = 0, month = 0, day = 0;
};

// "yyyy-mm-dd" at the start of the text; the rest is handed back.
std::optional<TDate> ParseDate(const std::string& text, std::string* rest = nullptr) {
    TDate d;
    int used = 0;
    // %n stores how many characters were consumed. Asking for exactly 10 rejects short forms such
    // as 2025-6-1, which fills all three numbers after 8 characters, and it keeps the substr(10)
    // below within the text.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &d.year, &d.month, &d.day, &used) != 3 || used != 10)
        return std::nullopt;
    // Checks ranges only, not the length of the month: 2025-02-31 passes here and is left to
    // CivilDays.
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) return std::nullopt;
    if (rest != nullptr) *rest = text.substr(10);
    return d;
}

std::string TwoDigits(int value) {
    return value < 10 ? "0" + Int(value) : Int(value);
}

std::string GermanDate(const TDate& d) {
    return TwoDigits(d.day) + "." + TwoDigits(d.month) + "." + Int(d.year);
}

// "yyyy-mm-dd" as "dd.mm.yyyy"; anything else as it stands.
std::string ShowDate(const std::string& text) {
    auto d = ParseDate(text);
    return d ? GermanDate(*d) : text;
}

// "yyyy-mm-dd hh:nn:ss" as "dd.mm.yyyy hh:nn"; anything else as it stands.
std::string ShowDateTime(const std::string& text) {
    std::string rest;
    auto d = ParseDate(text, &rest);
    int hour = 0, minute = 0;
    // The time may follow after any white space, and seconds behind the minutes are ignored. A
    // date without a readable time returns the input unchanged instead of a half-converted text.
    if (!d || std::sscanf(rest.c_str(), " %2d:%2d", &hour, &minute) != 2) return text;
    return GermanDate(*d) + " " + TwoDigits(hour) + ":" + TwoDigits(minute);
}

// Days since 1970-01-01, so that two dates can be subtracted across months and leap years. A day
// past the end of its month counts on into the next one: 2025-02-31 gives the number of 3 March.
int64_t CivilDays(int year, int month, int day) {
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                    std::chrono::day{static_cast<unsigned>(day)}}
        .time_since_epoch()
        .count();
}

// The whole days from now to the start of the given day, cut towards zero.
int64_t DaysLeft(const TDate& until, const TLocalNow& now) {
    // The part of today that has passed is taken off as a fraction. At noon on 1 June, an end on
    // 15 June gives 14 - 0.5 = 13.5, hence 13 days; on the last day itself -0.5 becomes 0, not -1.
    const double days = static_cast<double>(CivilDays(until.year, until.month, until.day) -
                                            CivilDays(now.year, now.month, now.day)) -
                        now.secondsOfDay / 86400.0;
    return static_cast<int64_t>(std::trunc(days));
}

// The checks go from the outside in: a proxy that is not switched on is grey whatever else the
// message says, a stopped one is red, and only a running one gets domain, start time and restart
// count. An error reported while it runs turns the row orange.
TAreaLine CaddyRow(const nlohmann::json& s) {
    if (!JBool(s, "local"))
        return {T("Proxy ist nicht eingeschaltet (der Server nimmt die Verbindungen direkt an)."), Grey};
    const std::string error = JStr(s, "error");
    if (!JBool(s, "running")) return {T("gestoppt") + (error.empty() ? "" : ": " + error), Red};
    std::string text = T("läuft für ") + JStr(s, "domain");
    if (const std::string since = JStr(s, "since"); !since.empty()) {
        text += T(" seit ") + ShowDateTime(since);
        // -1 stands for an unknown running time and suppresses the bracket, while a real 0 shows
        // as 0 minutes.
        const int64_t minutes = HasNumber(s, "upSec") ? JInt64(s, "upSec") / 60 : -1;
        if (minutes >= 0) {
            // The unit changes at two hours and at two days, so hours and days start at 2: 7199 s
            // gives 119 minutes, 7200 s gives 2 hours, and 172800 s (2880 minutes) gives 2 days.
            // The divisions drop the remainder.
            if (minutes < 120)
                text += FillText(T(" (%d Min.)"), {Int(minutes)});
            else if (minutes < 2880)
                text += FillText(T(" (%d Std.)"), {Int(minutes / 60)});
            else
                text += FillText(T(" (%d Tage)"), {Int(minutes / 1440)});
        }
    }
    text += FillText(T("  ·  Neustarts nach Absturz: %d"), {Int(JInt(s, "restarts"))});
    if (!error.empty()) text += "\r\n" + T("Letzter Fehler: ") + T(error);
    return {text, error.empty() ? Green : Orange};
}

TAreaLine CertificateRow(const nlohmann::json& s, const TLocalNow& now) {
    const std::string mode = JStr(s, "mode");
    const std::string until = JStr(s, "certUntil");
    if (until.empty())
        return {T("noch kein Zertifikat") + (mode == "acme" ? T(" (Let's Encrypt holt es gerade)") : ""),
                Orange};
    std::string text = mode == "own" ? T("eigenes Zertifikat")
                                     : T("Let's Encrypt (erneuert sich selbst ca. 30 Tage vor Ablauf)");
    if (const std::string from = JStr(s, "certFrom"); !from.empty())
        text += T("  ·  ausgestellt ") + ShowDate(from);
    const auto untilDate = ParseDate(until);
    // An end date that cannot be parsed counts as 0 days, which makes the row red; the raw text is
    // still shown as the date.
    const int64_t days = untilDate ? DaysLeft(*untilDate, now) : 0;
    text += T("  ·  gültig bis ") + ShowDate(until) + FillText(T(" (noch %d Tage)"), {Int(days)});
    if (const std::string issuer = JStr(s, "issuer"); !issuer.empty()) text += "  ·  " + issuer;
    // Green from 14 whole days on, orange from 3 to 13, red below that, including negative counts
    // after the end date.
    return {text, days > 13 ? Green : days >= 3 ? Orange : Red};
}

TAreaLine SelfTestRow(const nlohmann::json& s) {
    // Comes before the results are read, so an earlier outcome is not shown as current while a new
    // test runs.
    if (JBool(s, "healthBusy")) return {T("Test läuft …"), Grey};
    const nlohmann::json* health = JArray(s, "health");
    const std::string at = JStr(s, "healthAt");
    // Both entries and the time of the test are needed; this size check also covers the fixed
    // indices 0 and 1 used in the loop below.
    if (health == nullptr || health->size() < 2 || at.empty())
        return {T("noch nicht geprüft (alle 5 Minuten automatisch)"), Grey};
    std::string text;
    int failures = 0;
    // The names belong to the entries by position: the first result is for /kvn, the second for
    // /techniker.
    const char* paths[2] = {"/kvn", "/techniker"};
    for (size_t i = 0; i < 2; ++i) {
        const nlohmann::json& entry = (*health)[i];
        // An entry that is not an object counts as a failure with an empty message, so one
        // malformed result turns the row red.
        const bool ok = entry.is_object() && JInt(entry, "ok") == 1;
        if (ok) {
            text += std::string(paths[i]) + T(" ok   ");
        } else {
            text += std::string(paths[i]) + T(" FEHLER: ") + (entry.is_object() ? JStr(entry, "msg") : "") +
                    "   ";
            ++failures;
        }
    }
    text += T("·  geprüft um ") + at + T(" (über 127.0.0.1:443 mit dem DNS-Namen)");
    return {text, failures == 0 ? Green : Red};
}

TAreaLine ConnectionsRow(const nlohmann::json& s) {
    std::string text = FillText(T("%d Kunden-Apps  ·  %d KVN-Clients über den Proxy"),
                                {Int(JInt(s, "apps")), Int(JInt(s, "techProxy"))});
    const int32_t lan = JInt(s, "techLan");
    // With LAN access active the count is shown even at 0; without it, only when such clients are
    // connected.
    if (JBool(s, "lanActive"))
        text += FillText(T("  ·  %d KVN-Clients direkt im LAN"), {Int(lan)});
    else if (lan > 0)
        text += FillText(T("  ·  %d KVN-Clients direkt"), {Int(lan)});
    return {text, Dark};
}

// Without a "total" object the result is empty and the row keeps its text. Each path is added only
// if its own object is present.
std::optional<TAreaLine> DayRow(const nlohmann::json& s) {
    const nlohmann::json* total = JObject(s, "total");
    if (total == nullptr) return std::nullopt;
    std::string text;
    auto counts = [&](const char* key, const char* pattern) {
        if (const nlohmann::json* path = JObject(*total, key))
            text += FillText(T(pattern), {Int(JInt64(*path, "req")), Int(JInt64(*path, "err"))});
    };
    counts("kvn", "/kvn: %d (%d Fehler)");
    counts("techniker", "  ·  /techniker: %d (%d Fehler)");
    if (const nlohmann::json* other = JObject(*total, "other"))
        text +=
            FillText(T("  ·  andere Adressen: %d (abgewiesen, z. B. Scanner)"), {Int(JInt64(*other, "req"))});
    text += "\r\n" + T("abgeschlossene Abrufe und Verbindungen (eine Verbindung zählt beim Beenden)");
    return TAreaLine{text, Dark};
}

// Copies by position into a table of zeros. Surplus hours or columns are cut off, and whatever is
// absent or not an integer stays 0, so an array of any size fits the fixed 24 by 6 shape.
THourTable Hours(const nlohmann::json& s) {
    THourTable table{};
    const nlohmann::json* hours = JArray(s, "hours");
    if (hours == nullptr) return table;
    for (size_t h = 0; h < hours->size() && h < table.size(); ++h) {
        const nlohmann::json& hour = (*hours)[h];
        if (!hour.is_array()) continue;
        for (size_t k = 0; k < hour.size() && k < table[h].size(); ++k)
            if (hour[k].is_number_integer()) table[h][k] = hour[k].get<int64_t>();
    }
    return table;
}

std::vector<std::string> Recent(const nlohmann::json& recent) {
    std::vector<std::string> lines;
    // The level goes before the tab because MessageLevelColor reads it back from there; entries
    // that are not objects are left out.
    for (const nlohmann::json& m : recent)
        if (m.is_object()) lines.push_back(JStr(m, "l") + "\t" + JStr(m, "t") + "  " + JStr(m, "m"));
    return lines;
}

}  // namespace

TLocalNow LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0, while TLocalNow holds calendar values.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec};
}

std::optional<TProxyStatusView> ReadProxyStatus(const std::string& json, const TLocalNow& now) {
    // With exceptions switched off, malformed text yields a discarded value, which is not an
    // object and so ends in the empty result below.
    const nlohmann::json s = nlohmann::json::parse(json, nullptr, false);
    if (!s.is_object()) return std::nullopt;
    TProxyStatusView view;
    if (!JBool(s, "supported")) {
        // Only the first row is set here; the other rows, the test button, the graph and the
        // messages stay unset.
        view.rows[0] = TAreaLine{T("Den eingebauten Proxy gibt es nur beim KVN-Server unter Linux."), Grey};
        return view;
    }
    view.rows[0] = CaddyRow(s);
    view.rows[1] = CertificateRow(s, now);
    view.testEnabled = !JBool(s, "healthBusy");
    view.rows[2] = SelfTestRow(s);
    view.rows[3] = ConnectionsRow(s);
    view.rows[4] = DayRow(s);
    view.hours = Hours(s);
    if (const nlohmann::json* recent = JArray(s, "recent")) view.recent = Recent(*recent);
    return view;
}

TLineColor MessageLevelColor(const std::string& line) {
    // Without a tab, find returns npos and the whole line is taken as the level.
    const std::string level = line.substr(0, line.find('\t'));
    if (level == "error" || level == "fatal" || level == "panic") return Red;
    if (level == "warn") return Orange;
    if (level == "kvn") return Grey;
    return Dark;
}

int64_t HourlyScale(const THourTable& hours) {
    // Starting at 1 keeps the scale usable as a divisor when all hours are empty. Only the request
    // columns 0 and 2 count, so an hour of {40, 3, 12, 0, ...} gives 40.
    int64_t scale = 1;
    for (const auto& hour : hours) scale = std::max({scale, hour[0], hour[2]});
    return scale;
}

}  // namespace kvn
