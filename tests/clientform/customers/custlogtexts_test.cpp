// The customer log viewer's rules without the window: local dates and times to the query's
// milliseconds (in Berlin, with its clock changes), range buttons, the cells and status of an
// answer, the CSV file, the proposed file name, the retention input and reading the answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "clientform/customers/custlogtexts.h"
#include "kvnlang/kvnlang.h"

namespace {

using namespace kvn;

// Local time is Berlin's while a test runs.
class CustlogTexts : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        hadTz_ = tz != nullptr;
        // The value is copied into a string before setenv runs, because the pointer from getenv
        // may no longer be valid once the environment changes.
        if (hadTz_) oldTz_ = tz;
        setenv("TZ", "Europe/Berlin", 1);
        // Makes the C library take over the new zone. Without it the conversions could go on in
        // the machine's own zone, and the fixed numbers below would fit only on a machine set to
        // Berlin.
        tzset();
        // The expected kind names and status texts are German.
        SetLanguage("de");
    }
    // TZ belongs to the whole process, so it is put back for the tests that run afterwards, and
    // tzset has to follow here as well.
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    // Tells an unset TZ from an empty one, so that TearDown removes the variable instead of
    // leaving it set to nothing.
    bool hadTz_ = false;
    std::string oldTz_;
};

// The expected values are fixed numbers, not the result of a second conversion. Midnight of
// 14.12.2026 in Berlin is 1797202800000, and 10:30 adds 37800000, which gives 1797240600000. Outer
// spaces and one-digit days, months and hours are accepted. Two-digit years, hyphens, and days the
// month lacks are refused, not carried over into the next month.
TEST_F(CustlogTexts, LocalDatesAndTimesBecomeUtcMilliseconds) {
    struct Case {
        const char* date;
        const char* time;
        bool ok;
        int64_t ms;
    };
    const Case cases[] = {
        {"14.12.2026", "10:30", true, 1797240600000},  // winter: UTC+1
        {"1.7.2026", "0:00", true, 1782856800000},     // summer: UTC+2, one-digit fields
        {"01.07.2026", "", true, 1782856800000},       // no time: 00:00
        {" 14.12.2026 ", " 10:30 ", true, 1797240600000},
        {"29.03.2026", "00:00", true, 1774738800000},  // the day the clocks go forward
        {"29.03.2026", "03:00", true, 1774746000000},  // three local hours later, two in UTC
        {"25.10.2026", "00:00", true, 1792879200000},  // the day the clocks go back
        {"29.02.2028", "12:00", true, 1835434800000},
        {"29.02.2026", "12:00", false, 0},
        {"31.04.2026", "00:00", false, 0},
        {"14.13.2026", "00:00", false, 0},
        {"14.12.26", "00:00", false, 0},
        {"14-12-2026", "00:00", false, 0},
        {"2026-12-14", "00:00", false, 0},
        {"", "00:00", false, 0},
        {"14.12.2026", "24:00", false, 0},
        {"14.12.2026", "10:60", false, 0},
        {"14.12.2026", "1030", false, 0},
        {"14.12.2026", "10:3x", false, 0},
        {"14.12.2026", "-1:30", false, 0},
    };
    for (const Case& c : cases) {
        int64_t ms = 0;
        EXPECT_EQ(LocalTimeMs(c.date, c.time, ms), c.ok) << c.date << " " << c.time;
        // For refused input the value left in ms is not checked.
        if (c.ok) {
            EXPECT_EQ(ms, c.ms) << c.date << " " << c.time;
        }
    }
}

// The end is the start of the chosen minute plus 59999 ms. 29.03.2026 runs from 1774738800000 to
// 1774821600000, which is 82800000 ms or 23 hours, and 25.10.2026 lasts 90000000 ms or 25 hours.
// An end reckoned as midnight plus 86400000 would therefore be an hour off on both days.
TEST_F(CustlogTexts, TheRangeEndsWithTheWholeLastMinute) {
    struct Case {
        const char* toDate;
        const char* toTime;
        int64_t to;
    };
    const Case cases[] = {
        // "bis" 23:59 counts up to 23:59:59.999: one millisecond before the next day.
        {"29.03.2026", "23:59", 1774821600000 - 1},  // a day of 23 hours
        {"25.10.2026", "23:59", 1792969200000 - 1},  // a day of 25 hours
        // An empty time is 00:00: only the day's first minute.
        {"14.12.2026", "", 1797202800000 + 59999},
    };
    for (const Case& c : cases) {
        int64_t from = 0, to = 0;
        ASSERT_TRUE(CustlogRange("29.03.2026", "", c.toDate, c.toTime, from, to));
        EXPECT_EQ(from, 1774738800000);
        EXPECT_EQ(to, c.to) << c.toDate;
    }
    int64_t from = 0, to = 0;
    // One bad date refuses the whole range, whether it is the end (30 February) or the start.
    EXPECT_FALSE(CustlogRange("29.03.2026", "00:00", "30.02.2026", "23:59", from, to));
    EXPECT_FALSE(CustlogRange("x", "00:00", "29.03.2026", "23:59", from, to));
}

// Today counts as one of the days, so a week goes back 6 days (14.12. to 08.12.) and a month goes
// back 29 (14.12. to 15.11.), whatever the length of the calendar month. Counting in calendar days
// keeps the hour missing on 29.03.2026 from shifting the result.
TEST_F(CustlogTexts, RangeButtonsCountBackFromToday) {
    struct Case {
        TDate today;
        TLogRange range;
        const char* from;
    };
    const Case cases[] = {
        {{2026, 12, 14}, TLogRange::Today, "14.12.2026"}, {{2026, 12, 14}, TLogRange::Week, "08.12.2026"},
        {{2026, 12, 14}, TLogRange::Month, "15.11.2026"}, {{2026, 12, 14}, TLogRange::All, "01.01.2026"},
        {{2026, 3, 31}, TLogRange::Week, "25.03.2026"},  // across the clock change
        {{2027, 1, 3}, TLogRange::Week, "28.12.2026"},    {{2026, 3, 1}, TLogRange::Month, "31.01.2026"},
    };
    for (const Case& c : cases) EXPECT_EQ(DateText(RangeStart(c.range, c.today)), c.from) << c.from;
}

TEST_F(CustlogTexts, RowsShowLocalTimeAndKindNames) {
    // 1780000000123 is 20:26:40 UTC, shown two hours later in summer time; the 123 ms are dropped.
    EXPECT_EQ(
        RowCells({1780000000123, "zugriff", "anna", "Zugangsdaten angesehen", "Autohaus Berger"}),
        (TLogCells{"28.05.2026 22:26:40", "Zugriff", "anna", "Zugangsdaten angesehen", "Autohaus Berger"}));
    // A kind without a name of its own is shown as it came, so an entry of an unknown kind still
    // has text in its cell.
    const std::pair<const char*, const char*> kinds[] = {{"verbindung", "Verbindung"},
                                                         {"zugriff", "Zugriff"},
                                                         {"aenderung", "Änderung"},
                                                         {"neu", "neu"},
                                                         {"", ""}};
    for (const auto& [kind, name] : kinds) EXPECT_EQ(KindName(kind), name);
    // The last millisecond of 2026 in UTC is already in the new year in Berlin. The .999 is cut
    // off and does not round up to 01:00:00.
    EXPECT_EQ(LocalStampText(1798761599999), "01.01.2027 00:59:59");
    // Before 1970 a stamp rounds down too, and the server's extremes neither overflow nor stop it.
    EXPECT_EQ(LocalStampText(-1), "01.01.1970 00:59:59");
    // -1 and -1000 both fall into second -1, and -1001 into second -2. Plain integer division
    // would cut towards zero and turn -1 into second 0, shown as 01:00:00.
    EXPECT_EQ(LocalStampText(-1000), "01.01.1970 00:59:59");
    EXPECT_EQ(LocalStampText(-1001), "01.01.1970 00:59:58");
    // The text itself is left open here; the call only has to return.
    for (const int64_t extreme : {INT64_MIN, INT64_MAX}) (void)LocalStampText(extreme);
    // The order of the names is fixed, and a kind left out leaves no stray comma behind.
    EXPECT_EQ(KindsText(true, true, true), "verbindung,zugriff,aenderung");
    EXPECT_EQ(KindsText(false, true, true), "zugriff,aenderung");
    EXPECT_EQ(KindsText(true, false, false), "verbindung");
    EXPECT_EQ(KindsText(false, false, false), "");
}

// The days choose the last part of the text: a positive number is named, 0 means kept without
// limit, and -1 leaves the part out together with its separator.
TEST_F(CustlogTexts, StatusNamesCountCutAndRetention) {
    struct Case {
        size_t count;
        bool more;
        int32_t days;
        const char* text;
    };
    const Case cases[] = {
        {3, false, 90, "3 Einträge, neueste zuerst   ·   aufbewahrt werden 90 Tage"},
        {500, true, 0,
         "500 Einträge (die neuesten – es gibt mehr: Zeitraum einschränken)   ·   unbegrenzt aufbewahrt"},
        {0, false, -1, "0 Einträge, neueste zuerst"},
    };
    for (const Case& c : cases) EXPECT_EQ(CustlogStatusText(c.count, c.more, c.days), c.text);
    SetLanguage("en");
    // The English text is expected only after the table has been loaded for the new language.
    LoadTable();
    EXPECT_EQ(CustlogStatusText(2, false, 30), "2 entries, newest first   ·   kept for 30 days");
    SetLanguage("de");
}

TEST_F(CustlogTexts, CsvQuotesEveryCellAndEndsLinesWithCrLf) {
    const TLogCells header = {"Zeitpunkt", "Art", "Techniker", "Ereignis", "Kundenname"};
    const std::vector<TLogCells> rows = {
        {"14.12.2026 10:30:00", "Änderung", "Jörg", "Name geändert: \"A;B\" → C", "Müller; Söhne"},
        {"14.12.2026 10:29:00", "Zugriff", "", "", ""},
    };
    // The header goes out unquoted, while each cell of the rows is quoted, even an empty one. A
    // quote inside a cell is doubled, which lets the semicolon in "A;B" stay part of the text.
    EXPECT_EQ(CsvText(header, rows),
              "\xEF\xBB\xBFZeitpunkt;Art;Techniker;Ereignis;Kundenname\r\n"
              "\"14.12.2026 10:30:00\";\"Änderung\";\"Jörg\";\"Name geändert: \"\"A;B\"\" → C\";\"Müller; "
              "Söhne\"\r\n"
              "\"14.12.2026 10:29:00\";\"Zugriff\";\"\";\"\";\"\"\r\n");
    // Without rows the byte order mark and the header line are still written.
    EXPECT_EQ(CsvText(header, {}), "\xEF\xBB\xBFZeitpunkt;Art;Techniker;Ereignis;Kundenname\r\n");
}

TEST_F(CustlogTexts, ExportedCellsAreNeverFormulas) {
    // A cell that begins with =, +, -, @, a tab or a carriage return gets an apostrophe in front,
    // so that a spreadsheet takes it as text. Only the first character counts: "Name geändert: =
    // +" stays as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"=cmd|' /C calc'!A0", "\"'=cmd|' /C calc'!A0\""},
        {"+1+1", "\"'+1+1\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(1,2)", "\"'@SUM(1,2)\""},
        {"\t=1", "\"'\t=1\""},
        {"\r=1", "\"'\r=1\""},
        {"Name geändert: = +", "\"Name geändert: = +\""},
        {"", "\"\""},
    };
    const TLogCells header{"a", "b", "c", "d", "e"};
    for (const auto& [cell, exported] : cases) {
        const std::string csv = CsvText(header, {{"1", "2", "3", cell, "5"}});
        // Cuts off the header, which ends at the first CR LF. The lone CR in one of the cells does
        // not disturb this search.
        EXPECT_EQ(csv.substr(csv.find("\r\n") + 2), "\"1\";\"2\";\"3\";" + exported + ";\"5\"\r\n") << cell;
    }
}

TEST_F(CustlogTexts, TheProposedFileNameReplacesSpacesAndSlashes) {
    // Each space becomes its own underscore, so the two spaces before "(gelöscht)" give two, and
    // each slash becomes a hyphen, since it would otherwise split the name into directories.
    const std::pair<const char*, const char*> cases[] = {
        {"Müller / Söhne", "Protokoll_Müller_-_Söhne_2026-03-05.csv"},
        {"Hotel Seeblick  (gelöscht)", "Protokoll_Hotel_Seeblick__(gelöscht)_2026-03-05.csv"},
        {"a/b/c", "Protokoll_a-b-c_2026-03-05.csv"},
    };
    for (const auto& [customer, name] : cases) EXPECT_EQ(ProposedCsvName(customer, {2026, 3, 5}), name);
}

TEST_F(CustlogTexts, RetentionIsAWholeNumberFrom0To3650) {
    // -1 marks input that must be refused. Outer spaces and leading zeros pass, while a sign, an
    // exponent, a decimal point or a space between digits does not.
    const std::pair<const char*, int32_t> cases[] = {
        {"3650", 3650}, {" 0 ", 0},  {"90", 90},   {"007", 7}, {"3651", -1},  {"-1", -1},  {"zehn", -1},
        {"", -1},       {"1e3", -1}, {"12 3", -1}, {"+5", -1}, {"99999", -1}, {"4.5", -1},
    };
    for (const auto& [input, days] : cases) {
        int32_t got = -1;
        EXPECT_EQ(ParseRetentionDays(input, got), days >= 0) << input;
        if (days >= 0) {
            EXPECT_EQ(got, days) << input;
        }
    }
}

TEST_F(CustlogTexts, AnswersAreReadLeniently) {
    // One answer object serves all the calls, so the later checks also show that nothing is
    // carried over from an earlier answer.
    TCustlogAnswer a;
    EXPECT_FALSE(ParseCustlogAnswer("[1,2]", a));
    EXPECT_FALSE(ParseCustlogAnswer("{kein json", a));
    // A well-formed object of an unknown type is no failure: it is read as Other.
    ASSERT_TRUE(ParseCustlogAnswer(R"({"mt":"pong"})", a));
    EXPECT_EQ(a.type, TCustlogAnswer::Other);

    ASSERT_TRUE(ParseCustlogAnswer(
        R"({"mt":"custlog","req":3,"error":"","more":true,"rows":[
            {"ts":1780000000123,"kind":"zugriff","user":"anna","text":"t","name":"n"},
            7, {"ts":"bald","kind":1}]})",
        a));
    EXPECT_EQ(a.type, TCustlogAnswer::Log);
    EXPECT_EQ(a.req, 3);
    EXPECT_TRUE(a.more);
    // The 7 is skipped because it is no object. The last row is kept although its fields have the
    // wrong types: they fall back to 0 and to empty text.
    ASSERT_EQ(a.rows.size(), 2u);
    EXPECT_EQ(a.rows[0].ts, 1780000000123);
    EXPECT_EQ(a.rows[0].name, "n");
    EXPECT_EQ(a.rows[1].ts, 0);
    EXPECT_EQ(a.rows[1].kind, "");

    // A number sent as text is not converted. The -1 also shows that the 3 of the answer before is
    // gone.
    ASSERT_TRUE(ParseCustlogAnswer(R"({"mt":"custlog","req":"3","error":"Der Zeitraum ist ungültig."})", a));
    EXPECT_EQ(a.req, -1);
    EXPECT_EQ(a.error, "Der Zeitraum ist ungültig.");

    // An entry without a cid is dropped, as is the plain "x". One without a name stays, with "?"
    // in its place.
    ASSERT_TRUE(ParseCustlogAnswer(
        R"({"mt":"custlog-removed","list":[{"cid":"K-7","name":"Alt"},{"cid":"K-8"},{"name":"ohne"},"x"]})",
        a));
    EXPECT_EQ(a.type, TCustlogAnswer::Removed);
    EXPECT_EQ(a.removed, (std::vector<std::pair<std::string, std::string>>{{"K-7", "Alt"}, {"K-8", "?"}}));
}

}  // namespace
