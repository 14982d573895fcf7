// The proxy status dialog's rows, worked out from status messages as the server sends them.
#include <gtest/gtest.h>

#include "clientform/server/proxystatustexts.h"

namespace {

using namespace kvn;
using enum TLineColor;

// 2026-03-10, 09:30 local time.
const TLocalNow kNow{2026, 3, 10, 9 * 3600 + 30 * 60};

// An unreadable message fails the test here but yields an empty view, so the caller can go on and
// report its own mismatch instead of dereferencing an empty optional.
TProxyStatusView Read(const std::string& json) {
    auto view = ReadProxyStatus(json, kNow);
    EXPECT_TRUE(view.has_value()) << json;
    return view.value_or(TProxyStatusView{});
}

// A row the message left unset comes back as "<unset>", which equals none of the expected texts,
// so the failure shows that the row was missing and not merely different.
TAreaLine Row(const std::string& json, size_t row) {
    return Read(json).rows[row].value_or(TAreaLine{"<unset>"});
}

TEST(ProxyStatusTexts, TextThatIsNoObjectChangesNothing) {
    // Three of these are valid JSON of the wrong kind (array, string, number), the other two do
    // not parse. All five must give an empty optional, not a view with empty rows.
    for (const char* text : {"", "[1,2]", "\"x\"", "{broken", "42"})
        EXPECT_FALSE(ReadProxyStatus(text, kNow).has_value()) << text;
}

TEST(ProxyStatusTexts, UnsupportedServerSetsOnlyTheFirstRow) {
    // "local" and "running" are true on purpose: "supported":false is decided first, so they must
    // have no effect.
    TProxyStatusView v = Read(R"({"supported":false,"local":true,"running":true})");
    ASSERT_TRUE(v.rows[0].has_value());
    EXPECT_EQ(*v.rows[0],
              (TAreaLine{"Den eingebauten Proxy gibt es nur beim KVN-Server unter Linux.", Grey}));
    // Rows 1 to 4 must be unset, which differs from being set to an empty text. The same holds for
    // the button state, the hours and the messages below.
    for (size_t r = 1; r < 5; ++r) EXPECT_FALSE(v.rows[r].has_value());
    EXPECT_FALSE(v.testEnabled.has_value());
    EXPECT_FALSE(v.hours.has_value());
    EXPECT_FALSE(v.recent.has_value());
}

TEST(ProxyStatusTexts, CaddyRowByStateAndRunningTime) {
    // The members come without braces, so that each case can append its own before closing the
    // object. The seconds of "since" are there to be dropped: 07:05:09 is shown as 07:05.
    const std::string base = R"("supported":true,"local":true,"running":true,"domain":"kvn.example.de",)"
                             R"("since":"2026-03-08 07:05:09","restarts":2)";
    const std::string running = "läuft für kvn.example.de seit 08.03.2026 07:05";
    const std::string restarts = "  ·  Neustarts nach Absturz: 2";
    // The unit changes at two hours and at two days, rounding down: 7199 s are 119 minutes, 7200 s
    // are 2 hours, 172800 s are 2 days. An "upSec" that is no number is left out, and so is a
    // valid one when "since" is missing. An error turns a running proxy orange on a second line,
    // while a stopped one stays red and carries the error after the colon.
    struct Case {
        std::string json;
        TAreaLine expected;
    } cases[] = {
        {R"({"supported":true,"local":false,"running":true})",
         {"Proxy ist nicht eingeschaltet (der Server nimmt die Verbindungen direkt an).", Grey}},
        {"{" + base + "}", {running + restarts, Green}},
        {"{" + base + R"(,"upSec":7199})", {running + " (119 Min.)" + restarts, Green}},
        {"{" + base + R"(,"upSec":7200})", {running + " (2 Std.)" + restarts, Green}},
        {"{" + base + R"(,"upSec":172800})", {running + " (2 Tage)" + restarts, Green}},
        {"{" + base + R"(,"upSec":"lange"})", {running + restarts, Green}},
        {"{" + base + R"(,"error":"tls: handshake"})",
         {running + restarts + "\r\nLetzter Fehler: tls: handshake", Orange}},
        {R"({"supported":true,"local":true,"running":true,"domain":"a.de","upSec":60})",
         {"läuft für a.de  ·  Neustarts nach Absturz: 0", Green}},
        {R"({"supported":true,"local":true,"running":false})", {"gestoppt", Red}},
        {R"({"supported":true,"local":true,"running":false,"error":"exit 1"})", {"gestoppt: exit 1", Red}},
    };
    for (const Case& c : cases) EXPECT_EQ(Row(c.json, 0), c.expected) << c.json;
}

TEST(ProxyStatusTexts, CertificateRowCountsDaysAndColoursThem) {
    auto cert = [](const std::string& members) {
        return R"({"supported":true,"local":true,)" + members + "}";
    };
    // Days are counted from the current time to midnight at the start of the end date, and the
    // fraction is cut off. From 10 March 09:30 to 25 March are 14.6 days, shown as 14. An expired
    // certificate is cut towards zero too: 1 March is 9.4 days back and gives -9, not -10. A date
    // that cannot be read is shown as it came, with 0 days.
    struct Case {
        std::string json;
        // The cases sit on both sides of each colour limit: 14 days are green, 13 down to 3
        // orange, 2 and fewer red. Having no certificate yet is orange in both modes.
        TAreaLine expected;
    } cases[] = {
        {cert(R"("mode":"acme","certUntil":"2026-03-25")"),
         {"Let's Encrypt (erneuert sich selbst ca. 30 Tage vor Ablauf)  ·  gültig bis 25.03.2026 (noch 14 "
          "Tage)",
          Green}},
        {cert(R"("mode":"own","certUntil":"2026-03-24","certFrom":"2025-03-24","issuer":"Firma CA")"),
         {"eigenes Zertifikat  ·  ausgestellt 24.03.2025  ·  gültig bis 24.03.2026 (noch 13 Tage)  ·  Firma "
          "CA",
          Orange}},
        {cert(R"("mode":"own","certUntil":"2026-03-14")"),
         {"eigenes Zertifikat  ·  gültig bis 14.03.2026 (noch 3 Tage)", Orange}},
        {cert(R"("mode":"own","certUntil":"2026-03-13")"),
         {"eigenes Zertifikat  ·  gültig bis 13.03.2026 (noch 2 Tage)", Red}},
        {cert(R"("mode":"own","certUntil":"2026-03-01")"),
         {"eigenes Zertifikat  ·  gültig bis 01.03.2026 (noch -9 Tage)", Red}},
        {cert(R"("mode":"own","certUntil":"bald")"),
         {"eigenes Zertifikat  ·  gültig bis bald (noch 0 Tage)", Red}},
        {cert(R"("mode":"acme")"), {"noch kein Zertifikat (Let's Encrypt holt es gerade)", Orange}},
        {cert(R"("mode":"own")"), {"noch kein Zertifikat", Orange}},
    };
    for (const Case& c : cases) EXPECT_EQ(Row(c.json, 1), c.expected) << c.json;
}

TEST(ProxyStatusTexts, SelfTestRowAndTestButton) {
    auto status = [](const std::string& members) { return R"({"supported":true,)" + members + "}"; };
    const std::string checked = "·  geprüft um 09:25 (über 127.0.0.1:443 mit dem DNS-Namen)";
    // The first health entry belongs to /kvn, the second to /techniker. A result is shown only if
    // both entries and "healthAt" are there; with one entry or no time the row reads as not yet
    // tested.
    struct Case {
        std::string json;
        TAreaLine expected;
        // Only a running test disables the button. The first case also carries a complete earlier
        // result, so it shows that "healthBusy" wins over it.
        bool testEnabled;
    } cases[] = {
        {status(R"("healthBusy":true,"healthAt":"09:25","health":[{"ok":1},{"ok":1}])"),
         {"Test läuft …", Grey},
         false},
        {status(R"("healthAt":"09:25","health":[{"ok":1},{"ok":1}])"),
         {"/kvn ok   /techniker ok   " + checked, Green},
         true},
        {status(R"("healthAt":"09:25","health":[{"ok":1},{"ok":0,"msg":"502"}])"),
         {"/kvn ok   /techniker FEHLER: 502   " + checked, Red},
         true},
        {status(R"("healthAt":"09:25","health":[{"ok":1}])"),
         {"noch nicht geprüft (alle 5 Minuten automatisch)", Grey},
         true},
        {status(R"("health":[{"ok":1},{"ok":1}])"),
         {"noch nicht geprüft (alle 5 Minuten automatisch)", Grey},
         true},
    };
    for (const Case& c : cases) {
        TProxyStatusView v = Read(c.json);
        EXPECT_EQ(v.rows[2].value_or(TAreaLine{}), c.expected) << c.json;
        // Comparing the optional with a bool also fails when it is unset, so this line checks that
        // the button state was set at all.
        EXPECT_EQ(v.testEnabled, c.testEnabled) << c.json;
    }
}

TEST(ProxyStatusTexts, ConnectionAndDayRows) {
    // "lanActive" only changes the wording of the last part, from "direkt" to "direkt im LAN"; the
    // count comes from "techLan" in both cases.
    EXPECT_EQ(
        Row(R"({"supported":true,"apps":4,"techProxy":2,"lanActive":true,"techLan":1})", 3),
        (TAreaLine{"4 Kunden-Apps  ·  2 KVN-Clients über den Proxy  ·  1 KVN-Clients direkt im LAN", Dark}));
    EXPECT_EQ(Row(R"({"supported":true,"apps":4,"techProxy":2,"techLan":3})", 3),
              (TAreaLine{"4 Kunden-Apps  ·  2 KVN-Clients über den Proxy  ·  3 KVN-Clients direkt", Dark}));
    // Missing counts read as 0, but the part about direct clients disappears when neither of its
    // members was sent.
    EXPECT_EQ(Row(R"({"supported":true})", 3),
              (TAreaLine{"0 Kunden-Apps  ·  0 KVN-Clients über den Proxy", Dark}));

    // Without "total" the day row stays unset, unlike the connection row, which falls back to
    // zeros.
    EXPECT_FALSE(Read(R"({"supported":true})").rows[4].has_value());
    const std::string footer =
        "\r\nabgeschlossene Abrufe und Verbindungen (eine Verbindung zählt beim Beenden)";
    // A missing "err" counts as 0 errors. For the other addresses only "req" is shown, since those
    // requests are all described as rejected; their "err" value does not appear.
    EXPECT_EQ(
        Row(R"({"supported":true,"total":{"kvn":{"req":120,"err":3},"techniker":{"req":8},)"
            R"("other":{"req":40,"err":40}}})",
            4),
        (TAreaLine{"/kvn: 120 (3 Fehler)  ·  /techniker: 8 (0 Fehler)  ·  andere Adressen: 40 (abgewiesen, "
                   "z. B. Scanner)" +
                       footer,
                   Dark}));
    // The separator belongs to the part that follows it, so without "kvn" the row begins with one.
    // The part for other addresses is left out as well.
    EXPECT_EQ(Row(R"({"supported":true,"total":{"techniker":{"req":1,"err":0}}})", 4),
              (TAreaLine{"  ·  /techniker: 1 (0 Fehler)" + footer, Dark}));
}

TEST(ProxyStatusTexts, HoursTakeAtMostTwentyFourHoursOfSixCounts) {
    // This builds 30 hours of 8 numbers each, the hour first, and one entry that is no array, so
    // that both limits are exceeded: 24 hours and 6 counts.
    std::string hours = "[";
    for (int h = 0; h < 30; ++h)
        hours += std::string(h ? "," : "") + "[" + std::to_string(h) + ",1,2,3,4,5,6,7]";
    hours += R"(,"x"])";
    TProxyStatusView v = Read(R"({"supported":true,"hours":)" + hours + "}");
    ASSERT_TRUE(v.hours.has_value());
    EXPECT_EQ((*v.hours)[0], (std::array<int64_t, 6>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ((*v.hours)[23][0], 23);
    // The scale is the largest count of the hours kept. That is 23, from the first count of the
    // last hour; 29 would mean that the surplus hours were read.
    EXPECT_EQ(HourlyScale(*v.hours), 23);

    // Values that are no whole numbers become 0, and an entry that is no array keeps its place as
    // a row of zeros, so [0,9] stays at index 2 and is padded with zeros.
    TProxyStatusView odd = Read(R"({"supported":true,"hours":[[1.5,"a",null],{"x":1},[0,9]]})");
    EXPECT_EQ((*odd.hours)[0], (std::array<int64_t, 6>{}));
    EXPECT_EQ((*odd.hours)[2], (std::array<int64_t, 6>{0, 9, 0, 0, 0, 0}));
    // Errors without requests still scale against one request.
    EXPECT_EQ(HourlyScale(*odd.hours), 1);
    // Without "hours" the table is still set, filled with zeros, and the scale does not fall below
    // 1.
    EXPECT_EQ(HourlyScale(*Read(R"({"supported":true})").hours), 1);
}

TEST(ProxyStatusTexts, RecentMessagesInTheServersOrderColouredByLevel) {
    // The expected strings carry the level before a tab, then time and text; the level is what the
    // colour is taken from later. The bare 7 in the array is skipped without dropping its
    // neighbours.
    TProxyStatusView v = Read(R"({"supported":true,"recent":[{"l":"error","t":"09:01","m":"kaputt"},)"
                              R"({"l":"info","t":"09:00","m":"ok"},7]})");
    ASSERT_TRUE(v.recent.has_value());
    EXPECT_EQ(*v.recent, (std::vector<std::string>{"error\t09:01  kaputt", "info\t09:00  ok"}));
    EXPECT_FALSE(Read(R"({"supported":true})").recent.has_value());

    // The level is everything before the first tab, or the whole line if there is none, so "warn"
    // alone is orange. Unknown levels and an empty line are dark.
    const std::pair<const char*, TLineColor> levels[] = {
        {"error\tx", Red}, {"fatal\tx", Red}, {"panic\tx", Red}, {"warn\tx", Orange},
        {"kvn\tx", Grey},  {"info\tx", Dark}, {"", Dark},        {"warn", Orange},
    };
    for (const auto& [line, color] : levels) EXPECT_EQ(MessageLevelColor(line), color) << line;
}

}  // namespace
