/*
 * Pins down the exact texts of the size, URL and log line helpers with tables of input and
 * expected output.
 */
#include "techclient/formatting.h"

#include <gtest/gtest.h>

#include "kvnlang/kvnlang.h"

namespace {

TEST(Formatting, BytesUrlsAndLinks) {
    struct Bytes {
        int64_t n;
        // The unit is chosen before rounding: 1048575 is below 1024 * 1024, so it stays in kB and
        // 1023.999 is shown as 1024.0. Values beyond a gigabyte remain in MB.
        const char* text;
    } bytes[] = {{0, "0 B"},
                 {1023, "1023 B"},
                 {1024, "1.0 kB"},
                 {1536, "1.5 kB"},
                 {1048575, "1024.0 kB"},
                 {1048576, "1.00 MB"},
                 {5368709120LL, "5120.00 MB"}};
    for (const Bytes& b : bytes) EXPECT_EQ(kvn::FormatBytes(b.n), b.text);

    // The first port picks the scheme (443 gives https), the second one goes into the URL.
    EXPECT_EQ(kvn::LocalLinkUrl(8080, 8443), "http://localhost:8443");
    EXPECT_EQ(kvn::LocalLinkUrl(80, 9000), "http://localhost:9000");
    EXPECT_EQ(kvn::LocalLinkUrl(443, 8443), "https://localhost:8443");

    // Here 8443 counts as https too, and a scheme's default port is left out.
    EXPECT_EQ(kvn::TargetUrl("10.0.0.5", 8443), "https://10.0.0.5:8443");
    EXPECT_EQ(kvn::TargetUrl("10.0.0.5", 443), "https://10.0.0.5");
    EXPECT_EQ(kvn::TargetUrl("pbx", 80), "http://pbx");
    EXPECT_EQ(kvn::TargetUrl("pbx", 8080), "http://pbx:8080");
}

// The clock of a log line stays; its text is translated, a server text inside a template too.
TEST(Formatting, LogLinesKeepTheirClockAndTranslateTheirText) {
    kvn::SetLanguage("en");
    kvn::LoadTable();
    const std::pair<std::string, std::string> cases[] = {
        {"12:00:01  Der Server hat die Verbindung beendet.", "12:00:01  The server closed the connection."},
        {"23:59:59  Server: Benutzername oder Passwort falsch.",
         "23:59:59  Server: User name or password wrong."},
        {"Der Server hat die Verbindung beendet.", "The server closed the connection."},
        {"12:00:01  Zeile ohne Eintrag", "12:00:01  Zeile ohne Eintrag"},
        {"12:00:01  ", "12:00:01  "},
        {"12:0", "12:0"},
    };
    for (const auto& [line, english] : cases) EXPECT_EQ(kvn::TranslateLogLine(line), english) << line;
    // The language outlives this test, so German is set again; a German line then passes
    // unchanged.
    kvn::SetLanguage("de");
    EXPECT_EQ(kvn::TranslateLogLine(cases[0].first), cases[0].first);
}

}  // namespace
