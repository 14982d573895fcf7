/*
 * Checks the exact wording of the texts shown for a customer, and the rules behind them, by
 * passing small JSON strings and customer records to free functions and comparing the strings that
 * come back. The larger tests are tables that print the input or expected text of a failing case.
 * Expected texts are German unless a test switches the language, and that setting is shared by the
 * whole process, so the switching test sets German again at its end. The update note test differs:
 * it feeds one object that remembers earlier calls a series of invented times, so nothing waits on
 * a real clock.
 */
#include "clientform/customers/customertexts.h"

#include <gtest/gtest.h>

#include "clientform/customers/appupdatenotes.h"
#include "kvnlang/kvnlang.h"

namespace {

using kvn::TAppInfo;
using kvn::TTechCustomer;

TEST(CustomerTexts, JsonTextReadsOnlyPlainValues) {
    // Holds one value of each JSON type. Numbers and booleans come back as text, while null,
    // object and array give the same empty string as a missing key, so a caller can't tell absent
    // from unusable.
    const std::string json = R"({"s":"13r3","n":5,"f":1.5,"t":true,"b":false,"z":null,"o":{},"a":[1]})";
    const struct {
        std::string json, key, expected;
    } cases[] = {
        {json, "s", "13r3"},   {json, "n", "5"},       {json, "f", "1.5"}, {json, "t", "true"},
        {json, "b", "false"},  {json, "z", ""},        {json, "o", ""},    {json, "a", ""},
        {json, "missing", ""}, {"kein JSON", "s", ""}, {"[1,2]", "s", ""}, {"", "s", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(kvn::JsonText(c.json, c.key), c.expected) << c.json << " " << c.key;
}

TEST(CustomerTexts, CheckCodeAndSerialNumber) {
    // Six digits are split into two groups of three; the SN: prefix selects the other caption and
    // is itself dropped.
    EXPECT_EQ(kvn::FormatCheckCode("482913"), "Prüfcode 482 913");
    EXPECT_EQ(kvn::FormatCheckCode("SN:0090334455"), "Seriennummer 0090334455");
}

TEST(CustomerTexts, AppVersionTextNamesTheBranch) {
    // apbranch wins over branch when both are present, and arch is shown in brackets even without
    // a branch. A branch that is an object counts as empty, which leaves the bare version.
    const struct {
        std::string appinfo, expected;
    } cases[] = {
        {"", "1.12.3"},
        {R"({"branch":"13r3"})", "1.12.3 · 13r3"},
        {R"({"branch":"13r3","apbranch":"14r1"})", "1.12.3 · 14r1"},
        {R"({"branch":"13r3","arch":"arm64"})", "1.12.3 · 13r3 (arm64)"},
        {R"({"arch":"x86"})", "1.12.3 · (x86)"},
        {R"({"branch":{"x":1}})", "1.12.3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvn::AppVersionText("1.12.3", kvn::ParseAppInfo(c.appinfo)), c.expected) << c.appinfo;
}

TEST(CustomerTexts, PbxTypeFromTheHardwareNumber) {
    // The number is the third part between the brackets, not the last: [a/b/1000/9] is judged by
    // 1000. The pair 603 and 604 marks the upper edge of a range. Twenty digits exceed a 64-bit
    // integer and must give "unbekannt" rather than an exception.
    const struct {
        std::string pbx, expected;
    } cases[] = {
        {"", ""},
        {"13r3 sr12 [13.4711/131917/601]", "IP0011"},
        {"13r3 sr12", "unbekannt"},
        {"[13.4711/131917/0]", "IPVA"},
        {"[a/b/600]", "IP411"},
        {"[a/b/603]", "IP0011"},
        {"[a/b/604]", "unbekannt"},
        {"[a/b/700]", "IP6010"},
        {"[a/b/ 800 ]", "IP511"},
        {"[a/b/1000/9]", "IP0013"},
        {"[a/b/x]", "unbekannt"},
        {"[a/b]", "unbekannt"},
        {"]a/b/600[", "unbekannt"},
        {"[a/b/99999999999999999999]", "unbekannt"},
    };
    for (const auto& c : cases) EXPECT_EQ(kvn::PbxTypeName(c.pbx), c.expected) << c.pbx;
}

TEST(CustomerTexts, OlderAppNeedsBothVersions) {
    // Parts compare as numbers; compared as text, 1.9.0 would come after 1.10.0.
    EXPECT_TRUE(kvn::IsOlderApp("1.9.0", "1.10.0"));
    EXPECT_FALSE(kvn::IsOlderApp("1.10.0", "1.10"));
    EXPECT_FALSE(kvn::IsOlderApp("", "1.10.0"));
    EXPECT_FALSE(kvn::IsOlderApp("1.9.0", ""));
}

TEST(CustomerTexts, UpdateStateTellsWhetherAndHowTheAppCanBeUpdated) {
    const std::string upd = R"({"upd":true,"branch":"13r3"})";
    // Equal versions can still mean an update: with 13r3 installed and apptarget 14r1, 1.12.3 →
    // 1.12.3 is offered because the branch changes. With an empty or equal target the version
    // alone decides. The string "TRUE" counts as true, "nein" does not.
    const struct {
        std::string appinfo, appver, applatest, apptarget, updnote;
        bool canUpdate;
        std::string expected;
    } cases[] = {
        {"", "1.9.0", "1.12.3", "", "", false,
         "nicht möglich - App vor 1.10.0 (einmal von Hand aktualisieren)"},
        {R"({"upd":false,"why":"Haken „apps“ am App-Objekt fehlt"})", "1.11.0", "1.12.3", "", "", false,
         "nicht möglich - Haken „apps“ am App-Objekt fehlt"},
        {R"({"upd":"nein"})", "1.11.0", "1.12.3", "", "", false,
         "nicht möglich - Haken „Services“ und App „apps“ am App-Objekt nötig"},
        {upd, "1.11.0", "", "", "", false, "möglich (13r3) - auf dem Server liegt kein Paket für 13r3"},
        {upd, "1.11.0", "1.12.3", "14r1", "", true,
         "möglich: 1.11.0 (13r3) → 1.12.3 (14r1, passend zur App Platform)"},
        {upd, "1.12.3", "1.12.3", "14r1", "", true,
         "möglich: 1.12.3 (13r3) → 1.12.3 (14r1, passend zur App Platform)"},
        {R"({"upd":"TRUE","branch":"13r3"})", "1.11.0", "1.12.3", "13r3", "", true,
         "möglich: 1.11.0 → 1.12.3 (13r3)"},
        {upd, "1.11.0", "1.12.3", "", "", true, "möglich: 1.11.0 → 1.12.3 (13r3)"},
        {upd, "1.12.3", "1.12.3", "", "Update gestartet", false,
         "aktuell (1.12.3, 13r3)   ·   zuletzt: Update gestartet"},
    };
    for (const auto& c : cases) {
        TTechCustomer customer;
        customer.appinfo = c.appinfo;
        customer.appver = c.appver;
        customer.applatest = c.applatest;
        customer.apptarget = c.apptarget;
        customer.updnote = c.updnote;
        // Parsed from the same string as the record's appinfo, since both functions take the
        // record and the parsed form side by side.
        const TAppInfo info = kvn::ParseAppInfo(c.appinfo);
        EXPECT_EQ(kvn::CanUpdateApp(customer, info), c.canUpdate) << c.expected;
        EXPECT_EQ(kvn::UpdateStateText(customer, info), c.expected);
    }
}

TEST(CustomerTexts, AppObjectShowsTheTicks) {
    EXPECT_EQ(kvn::AppObjectText(kvn::ParseAppInfo("")), "unbekannt (App vor 1.10.0)");
    // A flag may arrive as a boolean or as the string "TRUE". Websocket gets its tick although the
    // JSON has no key for it.
    EXPECT_EQ(kvn::AppObjectText(kvn::ParseAppInfo(R"({"pbxsignal":true,"services":"TRUE","apps":false})")),
              "Websocket ✓ · PBXSignal ✓ · Services ✓ · apps ✗");
}

TEST(CustomerTexts, TimesOfTodayShowOnlyTheClock) {
    const int64_t day = 19787;  // 2024-03-05
    // Seconds since 1970 in local time: 19787 full days plus 50829 seconds, which is 14:07:09.
    const kvn::TLocalTime time = day * 86400 + 14 * 3600 + 7 * 60 + 9;
    EXPECT_EQ(kvn::SinceText(time, day), "14:07:09");
    EXPECT_EQ(kvn::SinceText(time, day + 1), "05.03. 14:07");
    EXPECT_EQ(kvn::DateTimeText(time), "05.03.2024 14:07");
}

TEST(CustomerTexts, EnglishComposesTranslatedPieces) {
    kvn::SetLanguage("en");
    kvn::LoadTable();
    // applatest stays empty, which leads to the text about the missing package.
    TTechCustomer customer;
    customer.appinfo = R"({"upd":true,"branch":"13r3"})";
    EXPECT_EQ(kvn::FormatCheckCode("482913"), "Check code 482 913");
    EXPECT_EQ(kvn::UpdateStateText(customer, kvn::ParseAppInfo(customer.appinfo)),
              "possible (13r3) - the server holds no package for 13r3");
    EXPECT_EQ(kvn::DetailModeText("dialin"), "Dial In (by call)");
    kvn::SetLanguage("de");
}

TEST(AppUpdateNotes, RunningNoteSpinsForTenMinutesAfterItAppeared) {
    // One object serves all steps, because the ten minutes count from the first call that brought
    // a note, not from the latest.
    kvn::TAppUpdateNotes notes;
    const struct {
        int64_t nowMs;
        std::string note;
        bool updating;
    } steps[] = {
        {0, "Update gestartet: 1.11.0 → 1.12.3", true},
        {599999, "Update gestartet: 1.11.0 → 1.12.3", true},
        {600000, "Update gestartet: 1.11.0 → 1.12.3", false},  // the app never reported back
        {700000, "App startet neu", true},                     // a new note starts the time again
        {800000, "Update fertig", false},
        {900000, "an die App gesendet", true},
        {1000000, "", false},
    };
    for (const auto& s : steps)
        EXPECT_EQ(notes.IsAppUpdating("Müller", s.note, s.nowMs), s.updating) << s.nowMs;
    // The same note began at 900000, so a remembered start would be long past ten minutes. True
    // shows that the empty note in between removed it.
    EXPECT_TRUE(notes.IsAppUpdating("Müller", "an die App gesendet", 5000000));  // the entry was dropped
}

}  // namespace
