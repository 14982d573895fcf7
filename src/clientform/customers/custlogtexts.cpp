/*
 * Converts between what the user types or reads in the customer log and the values behind it:
 * dates, time ranges, kinds, table cells, status line and CSV export. The parsers share
 * ReadNumber, which walks through the text with a position, and they report bad input by returning
 * false. Times are milliseconds since 1970 in UTC and are turned into local time only for typing
 * and display. CsvText takes cells in the column order that RowCells sets.
 */
#include "clientform/customers/custlogtexts.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "clientform/customers/customertexts.h"
#include "kvnlang/kvnlang.h"

namespace kvn {

namespace {

constexpr int64_t kMinuteMs = 60000;
constexpr int kMaxRetentionDays = 3650;

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The decimal digits text[pos..] up to the separator (or the end); false unless 1..maxDigits.
bool ReadNumber(const std::string& text, size_t& pos, char separator, size_t maxDigits, int& value) {
    // A separator of 0 reads to the end of the text. For "05.3.2026" the first call gives 5 and
    // moves pos to 3, the second gives 3 and moves it to 5, which leaves the four digits of the
    // year.
    const size_t end = separator ? text.find(separator, pos) : text.size();
    if (end == std::string::npos || end == pos || end - pos > maxDigits) return false;
    const char* first = text.data() + pos;
    const char* last = text.data() + end;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // ptr != last rejects trailing characters as in "1a". from_chars does accept a minus sign, so
    // callers have to check for negative values themselves.
    if (ec != std::errc() || ptr != last) return false;
    pos = separator ? end + 1 : end;
    return true;
}

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must already be within 1 to 12, which ParseDate checks first.
    return month == 2 && leap ? 29 : days[month - 1];
}

bool ParseTime(const std::string& text, int& hour, int& minute) {
    // An empty time means midnight. Single digits are fine too, so "7:5" is read as 07:05.
    if (text.empty()) {
        hour = minute = 0;
        return true;
    }
    size_t pos = 0;
    return ReadNumber(text, pos, ':', 2, hour) && ReadNumber(text, pos, 0, 2, minute) && hour >= 0 &&
           hour <= 23 && minute >= 0 && minute <= 59;
}

// A spreadsheet takes a cell that starts with one of these for a formula; the leading "'" makes
// it text again. The cells come from the server and the customers' apps.
bool LooksLikeFormula(const std::string& cell) {
    return !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos;
}

std::string Quoted(const std::string& cell) {
    // Inner quotes are doubled, so the cell =A"1 is written as "'=A""1" with the apostrophe inside
    // the quotes.
    std::string out = LooksLikeFormula(cell) ? "\"'" : "\"";
    for (char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

TDate Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

TDate AddDays(TDate date, int days) {
    // Noon keeps a day with a clock change a whole day.
    std::tm t{};
    t.tm_year = date.year - 1900;
    t.tm_mon = date.month - 1;
    t.tm_mday = date.day + days;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    // mktime brings a day outside the month back into the calendar: 3 March 2026 minus 6 gives day
    // -3, which becomes 25 February.
    std::mktime(&t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

std::string DateText(TDate date) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", date.day, date.month, date.year);
    return text;
}

bool ParseDate(const std::string& input, TDate& date) {
    const std::string text = Trim(input);
    size_t pos = 0;
    TDate d;
    // The year needs exactly four digits, so "1.2.26" fails. date is set only when everything
    // fits, and 31.02. is refused by the check below.
    if (!ReadNumber(text, pos, '.', 2, d.day) || !ReadNumber(text, pos, '.', 2, d.month) ||
        text.size() - pos != 4 || !ReadNumber(text, pos, 0, 4, d.year))
        return false;
    if (d.year < 1970 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysInMonth(d.year, d.month))
        return false;
    date = d;
    return true;
}

bool LocalTimeMs(const std::string& date, const std::string& time, int64_t& ms) {
    TDate d;
    int hour = 0, minute = 0;
    if (!ParseDate(date, d) || !ParseTime(Trim(time), hour, minute)) return false;
    std::tm t{};
    t.tm_year = d.year - 1900;
    t.tm_mon = d.month - 1;
    t.tm_mday = d.day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;  // whatever holds on that day
    const std::time_t seconds = std::mktime(&t);
    if (seconds == static_cast<std::time_t>(-1)) return false;
    ms = static_cast<int64_t>(seconds) * 1000;
    return true;
}

bool CustlogRange(const std::string& fromDate, const std::string& fromTime, const std::string& toDate,
                  const std::string& toTime, int64_t& from, int64_t& to) {
    if (!LocalTimeMs(fromDate, fromTime, from) || !LocalTimeMs(toDate, toTime, to)) return false;
    // The end time includes its whole minute: 14:30 reaches up to 14:30:59.999.
    to += kMinuteMs - 1;
    return true;
}

TDate RangeStart(TLogRange range, TDate today) {
    switch (range) {
        case TLogRange::Today:
            return today;
        case TLogRange::Week:
            // Today counts as one of the days, so 6 back makes a week and 29 back makes 30 days.
            return AddDays(today, -6);
        case TLogRange::Month:
            return AddDays(today, -29);
        case TLogRange::All:
            break;
    }
    return {2026, 1, 1};
}

// Joins the ticked kinds by commas, for example "zugriff,aenderung"; with none ticked the result
// is empty.
std::string KindsText(bool connections, bool accesses, bool changes) {
    std::string kinds;
    const auto add = [&](bool ticked, const char* kind) {
        if (!ticked) return;
        if (!kinds.empty()) kinds += ',';
        kinds += kind;
    };
    add(connections, "verbindung");
    add(accesses, "zugriff");
    add(changes, "aenderung");
    return kinds;
}

std::string LocalStampText(int64_t ms) {
    // Rounded down; written so that no value of the server's can overflow.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm local{};
    // Fails when the year does not fit into tm; the cell is then left empty.
    if (localtime_r(&seconds, &local) == nullptr) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string KindName(const std::string& kind) {
    if (kind == "verbindung") return "Verbindung";
    if (kind == "zugriff") return "Zugriff";
    if (kind == "aenderung") return "Änderung";
    // A kind not known here is shown as it came rather than hidden.
    return kind;
}

TLogCells RowCells(const TCustlogRow& row) {
    return {LocalStampText(row.ts), KindName(row.kind), row.user, row.text, row.name};
}

std::string CustlogStatusText(size_t count, bool more, int32_t days) {
    const std::string number = std::to_string(count);
    std::string status = FillText(more ? T("%d Einträge (die neuesten – es gibt mehr: Zeitraum einschränken)")
                                       : T("%d Einträge, neueste zuerst"),
                                  {number});
    // A negative number of days matches neither branch, and the line then says nothing about
    // retention.
    if (days > 0)
        status += FillText(T("   ·   aufbewahrt werden %d Tage"), {std::to_string(days)});
    else if (days == 0)
        status += T("   ·   unbegrenzt aufbewahrt");
    return status;
}

std::string CsvText(const TLogCells& header, const std::vector<TLogCells>& rows) {
    // The UTF-8 byte order mark lets spreadsheets such as Excel recognise the encoding and show
    // umlauts correctly.
    std::string out = "\xEF\xBB\xBF";
    const auto line = [&](const TLogCells& cells, bool quoted) {
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) out += ';';
            out += quoted ? Quoted(cells[i]) : cells[i];
        }
        out += "\r\n";
    };
    // The header goes out unquoted, so its cells must not contain semicolons, quotes or line
    // breaks.
    line(header, false);
    for (const TLogCells& row : rows) line(row, true);
    return out;
}

std::string ProposedCsvName(const std::string& customerText, TDate today) {
    std::string name = "Protokoll_";
    // "Meier / Co" on 5 March 2026 gives "Protokoll_Meier_-_Co_2026-03-05.csv"; a slash left in
    // would be taken for a folder.
    for (char c : customerText) name += c == ' ' ? '_' : c == '/' ? '-' : c;
    char date[32];
    std::snprintf(date, sizeof date, "_%04d-%02d-%02d.csv", today.year, today.month, today.day);
    return name + date;
}

bool ParseRetentionDays(const std::string& input, int32_t& days) {
    const std::string text = Trim(input);
    int value = 0;
    size_t pos = 0;
    // 0 is allowed and is what CustlogStatusText shows as unlimited. days keeps its old value when
    // the input is refused.
    if (!ReadNumber(text, pos, 0, 4, value) || value < 0 || value > kMaxRetentionDays) return false;
    days = value;
    return true;
}

}  // namespace kvn
