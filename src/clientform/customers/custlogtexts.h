#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "techclient/custlogparse.h"

namespace kvn {

// The customer log viewer's rules, free of the window: dates and times typed as local time, the
// query's range, the cells of a row, the status line, the CSV file and the retention input.

struct TDate {
    int year = 0, month = 0, day = 0;
    bool operator==(const TDate&) const = default;
};

// Today in local time.
TDate Today();
// The date days later (earlier when negative).
TDate AddDays(TDate date, int days);
// "dd.mm.yyyy".
std::string DateText(TDate date);
// "dd.mm.yyyy" (day and month also with one digit); false for anything else or a day that does
// not exist.
bool ParseDate(const std::string& text, TDate& date);

// Milliseconds since 1970 (UTC) of a local date ("dd.mm.yyyy") and time ("hh:mm"; empty: 00:00);
// false when either does not parse.
bool LocalTimeMs(const std::string& date, const std::string& time, int64_t& ms);
// The query's range: from the start of its minute to the end of the "bis" minute (+59999 ms);
// false when a date or time does not parse.
bool CustlogRange(const std::string& fromDate, const std::string& fromTime, const std::string& toDate,
                  const std::string& toTime, int64_t& from, int64_t& to);

// The range buttons "Heute", "7 Tage", "30 Tage", "Alles": the day "von" starts on.
enum class TLogRange { Today, Week, Month, All };
TDate RangeStart(TLogRange range, TDate today);

// "verbindung,zugriff,aenderung" for the ticked kinds, in that order; empty when none is ticked.
std::string KindsText(bool connections, bool accesses, bool changes);

// A time in milliseconds since 1970 (UTC) as local "dd.mm.yyyy hh:nn:ss".
std::string LocalStampText(int64_t ms);
// "Verbindung", "Zugriff", "Änderung"; any other kind as sent.
std::string KindName(const std::string& kind);

using TLogCells = std::array<std::string, 5>;  // Zeitpunkt, Art, Techniker, Ereignis, Kundenname
TLogCells RowCells(const TCustlogRow& row);

// The status after an answer with count rows; days is the retention (-1: unknown, 0: for good).
// Translated.
std::string CustlogStatusText(size_t count, bool more, int32_t days);

// The export: UTF-8 with byte-order mark, lines ending in CR LF, the header line (titles as they
// are), then every row's cells as given, each in double quotes (inner ones doubled), separated by
// ";". A cell a spreadsheet would take for a formula (starting with "=", "+", "-", "@", a tab or a
// carriage return) gets a leading "'".
std::string CsvText(const TLogCells& header, const std::vector<TLogCells>& rows);
// "Protokoll_" + the customer text (spaces as "_", "/" as "-") + "_yyyy-mm-dd.csv".
std::string ProposedCsvName(const std::string& customerText, TDate today);

// The retention typed in: an integer from 0 to 3650 after trimming.
bool ParseRetentionDays(const std::string& input, int32_t& days);

}  // namespace kvn
