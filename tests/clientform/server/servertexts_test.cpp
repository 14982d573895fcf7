// What the server tab shows: byte sizes, the status lines of its rows, the load panel and the
// history graphs' scale and points.
#include <gtest/gtest.h>

#include "clientform/server/servertexts.h"
#include "kvnlang/kvnlang.h"

namespace {

using namespace kvn;
using enum TLineColor;

TEST(ServerTexts, ByteSizesChangeUnitAtEachPowerOf1024) {
    // Each unit is tested with its last and first value. 1048575 is still below 1 MB, but 1023.999
    // kB rounds to one decimal as 1024.0 kB. GB is the largest unit, so 5 TB read 5120.0 GB; the
    // LL suffix keeps that shift in 64 bits.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 B"},          {1023, "1023 B"},          {1024, "1.0 kB"},       {1048575, "1024.0 kB"},
        {1048576, "1.0 MB"}, {1073741823, "1024.0 MB"}, {1073741824, "1.0 GB"}, {5LL << 40, "5120.0 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(FormatByteSize(bytes), text) << bytes;
}

TEST(ServerTexts, PolicyRowNamesRulesModeAndLockOut) {
    // Only the fields set here differ from the defaults. The lock-out after 5 attempts for 15
    // minutes in the expected text therefore comes from the defaults of TPolicy.
    TPolicy p;
    p.minLen = 10;
    p.upper = true;
    p.maxAge = 90;
    p.tfa = "admin";
    TAreaLines lines = PolicyLines(p);
    EXPECT_EQ(lines.first.text,
              "Passwort: mindestens 10 Zeichen, darin: Großbuchstabe, Ablauf nach 90 Tagen");
    EXPECT_EQ(lines.second.text,
              "Zweiter Faktor: Pflicht für Administratoren  ·  empfohlen: Pflicht für alle  ·  Sperre nach 5 "
              "Fehlversuchen für 15 min");
    // Every mode but "all" is followed by the recommendation to require the second factor for
    // everyone. An unknown mode such as "weird" reads like "optional".
    const std::pair<const char*, const char*> modes[] = {
        {"off", "Zweiter Faktor: aus  ·  empfohlen: Pflicht für alle"},
        {"all", "Zweiter Faktor: Pflicht für alle"},
        {"optional", "Zweiter Faktor: freiwillig  ·  empfohlen: Pflicht für alle"},
        {"weird", "Zweiter Faktor: freiwillig  ·  empfohlen: Pflicht für alle"},
    };
    // Zero switches both rules off, but they show it differently: no lock-out is stated in words,
    // while no expiry simply drops its part of the password line.
    p.lockTries = 0;
    p.maxAge = 0;
    for (const auto& [mode, text] : modes) {
        p.tfa = mode;
        EXPECT_EQ(PolicyLines(p).second.text, std::string(text) + "  ·  keine Sperre bei Fehlversuchen");
        EXPECT_EQ(PolicyLines(p).first.text, "Passwort: mindestens 10 Zeichen, darin: Großbuchstabe");
    }
}

TEST(ServerTexts, ProxyRowForEveryStateOfTheProxy) {
    // Gives a proxy of a current Linux server that is switched off; each case then changes only
    // what it is about. The first case goes round this helper because an untouched TTechProxy,
    // with valid false, stands for an older server.
    auto proxy = [](auto change) {
        TTechProxy p;
        p.valid = p.supported = true;
        p.domain = "kvn.example.de";
        change(p);
        return p;
    };
    struct Case {
        const char* what;
        TTechProxy proxy;
        // The colour is compared along with the text, so {""} expects an empty line in the default
        // colour and not just any empty line.
        TAreaLine first, second;
    };
    const Case cases[] = {
        {"older server",
         TTechProxy{},
         {"Der KVN-Server ist älter als 2.0.0 (kein eingebauter Proxy).", Grey},
         {""}},
        {"not Linux",
         proxy([](TTechProxy& p) { p.supported = false; }),
         {"Eingebauter Proxy nur beim KVN-Server unter Linux - hier eigener Reverse Proxy nötig.", Grey},
         {""}},
        {"trial switch-over, also enabled",
         proxy([](TTechProxy& p) {
             // Both flags are set to fix the order of the decisions: a switch-over in progress is
             // reported before the enabled state is looked at.
             p.probe = 1;
             p.enabled = true;
             p.probeDomain = "neu.example.de";
             p.probeMsg = "Zertifikat wird geholt";
         }),
         {"Vorlauf für neu.example.de: Zertifikat wird geholt", Orange},
         {"bis zu 3 Minuten - bei Erfolg schaltet der Server um und startet neu, sonst bleibt alles wie es "
          "ist",
          Grey}},
        {"enabled, restart pending",
         proxy([](TTechProxy& p) { p.enabled = true; }),
         {"an: kvn.example.de - wird nach dem Neustart des Servers wirksam", Orange},
         {"noch kein Zertifikat  ·  Let's Encrypt (automatisch erneuert)", Grey}},
        {"running",
         proxy([](TTechProxy& p) {
             // All three flags are needed for green. With "enabled" alone, as in the case before,
             // the setting waits for a restart of the server.
             p.enabled = p.local = p.running = true;
             p.certUntil = "2027-03-01";
             p.issuer = "R3";
             p.lanActive = true;
         }),
         {"läuft: https://kvn.example.de  (wss://kvn.example.de/kvn, /techniker)", Green},
         {"Zertifikat gültig bis 2027-03-01  ·  R3  ·  Let's Encrypt (automatisch erneuert)  ·  LAN: "
          "ws://<IP>:Technikerport",
          Grey}},
        {"running with an error, own certificate, LAN after restart",
         proxy([](TTechProxy& p) {
             // "lan" without "lanActive" means that the LAN access is set but not yet open, so the
             // row announces it for after the restart instead of showing the address. The error
             // makes the first line red although the proxy is running.
             p.enabled = p.local = p.running = p.lan = true;
             p.error = "Zertifikat abgelaufen";
             p.mode = "own";
         }),
         {"läuft mit Fehler: Zertifikat abgelaufen", Red},
         {"noch kein Zertifikat  ·  eigenes Zertifikat  ·  LAN-Zugang nach Neustart", Grey}},
        {"stopped on trial",
         proxy([](TTechProxy& p) {
             // Enabled and local but not running is read as stopped. The trial deadline takes the
             // whole second line, so nothing about the certificate is shown while it is pending.
             p.enabled = p.local = true;
             p.error = "Port 443 belegt";
             p.trialUntil = "14.12. 10:30";
         }),
         {"gestoppt: Port 443 belegt", Red},
         {"AUF PROBE: Ohne Anmeldung eines Administrators über den Proxy bis 14.12. 10:30 stellt der Server "
          "die "
          "vorige Einstellung wieder her",
          Orange}},
        {"off, built in",
         proxy([](TTechProxy& p) {
             // The opposite of the pending start: the proxy is still local but no longer enabled,
             // so switching it off waits for the restart. The message of the last failed
             // switch-over fills the second line in red.
             p.local = true;
             p.probeLast = "Domain nicht erreichbar";
         }),
         {"aus - wird nach dem Neustart des Servers wirksam", Red},
         {"Domain nicht erreichbar", Red}},
        {"off, own reverse proxy",
         proxy([](TTechProxy&) {}),
         {"aus - ein eigener Reverse Proxy nimmt die Verbindungen an (wss://…/kvn, …/techniker)", Dark},
         {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TAreaLines lines = ProxyLines(c.proxy);
        EXPECT_EQ(lines.first, c.first) << lines.first.text;
        EXPECT_EQ(lines.second, c.second) << lines.second.text;
    }
}

TEST(ServerTexts, CustomerLogNameAndAddressLines) {
    // -1 stands for a server that does not know the setting and must not be mistaken for 0, which
    // means kept without limit.
    EXPECT_EQ(CustlogLine(-1), (TAreaLine{"erst ab KVN-Server 2.2.0", Grey}));
    EXPECT_EQ(CustlogLine(0), (TAreaLine{"wird unbegrenzt aufbewahrt", Dark}));
    EXPECT_EQ(CustlogLine(90), (TAreaLine{"wird 90 Tage aufbewahrt", Dark}));
    // The second argument is the name entered by an administrator. It wins over the first and gets
    // the suffix; without it the first is shown plain.
    EXPECT_EQ(DisplayNameLine("KVN Nord", "Zentrale"), (TAreaLine{"Zentrale   (eingetragen)", Dark}));
    EXPECT_EQ(DisplayNameLine("KVN Nord", ""), (TAreaLine{"KVN Nord", Dark}));
    EXPECT_EQ(DisplayNameLine("", ""), (TAreaLine{"kein Name eingetragen", Grey}));
    EXPECT_EQ(PushedAddressLine("").text, "keine neue Adresse für die KVN-Clients vorgemerkt");
    EXPECT_EQ(PushedAddressLine("wss://neu/kvn-tech").text,
              "Neue Adresse für die KVN-Clients: wss://neu/kvn-tech");
}

TEST(ServerTexts, LanguageRowByChoiceServerDefaultAndShownLanguage) {
    const std::string serverDe = "Standard des Servers: Deutsch – gilt für Techniker ohne eigene Wahl";
    const std::string serverEn = "Standard des Servers: English – gilt für Techniker ohne eigene Wahl";
    const std::string restart = "   (gilt nach Neustart des Clients)";
    struct Case {
        // The language in force is the own choice, or the server's default if that is empty. The
        // restart hint appears when it differs from the shown one: own "", server "en", shown "de"
        // gives the hint, while own "en" with "en" shown does not.
        const char *own, *server, *shown;
        // False for a server without this setting. It changes only the second line; the first is
        // worked out in the same way.
        bool known;
        std::string first, second;
    } cases[] = {
        {"", "de", "de", true, "Dieser PC: Standard des Servers – Deutsch", serverDe},
        {"", "en", "de", true, "Dieser PC: Standard des Servers – English" + restart, serverEn},
        {"en", "de", "en", true, "Dieser PC: eigene Wahl – English", serverDe},
        {"de", "en", "en", true, "Dieser PC: eigene Wahl – Deutsch" + restart, serverEn},
        {"", "de", "de", false, "Dieser PC: Standard des Servers – Deutsch",
         "Standard des Servers: Deutsch (erst ab KVN-Server 2.3.0 einstellbar)"},
    };
    for (const Case& c : cases) {
        const TAreaLines lines = LanguageLines(c.own, c.server, c.shown, c.known);
        EXPECT_EQ(lines.first.text, c.first) << c.own << "/" << c.server;
        EXPECT_EQ(lines.second, (TAreaLine{c.second, Grey})) << c.own << "/" << c.server;
    }
}

TEST(ServerTexts, ZeroKnowledgeRowByStateAndThisPcsStanding) {
    const std::string explanation =
        "Die Zugangsdaten werden auf den PCs der Techniker ver- und entschlüsselt – der Server kennt den "
        "Schlüssel "
        "nicht";
    const std::string on = "an – die Zugangsdaten sind nur auf freigegebenen PCs lesbar";
    struct Case {
        // The values are the state, whether this PC is approved, whether its key fails to match,
        // its check code and the number of open requests. A key that does not match wins over the
        // approval, and the 3 requests of the "off" case are not mentioned.
        TZkStanding zk;
        // An empty state means a server older than the feature and is the one case without the
        // explanation. Once it is "on", the second line tells how this PC stands instead.
        TAreaLine first, second;
    } cases[] = {
        {{"", false, false, "", 0}, {"erst ab KVN-Server 2.4.0", Grey}, {""}},
        {{"off", false, false, "", 3},
         {"aus – der Server verschlüsselt die Zugangsdaten mit seinem eigenen Schlüssel", Red},
         {explanation, Grey}},
        {{"init", false, false, "", 0},
         {"wird eingerichtet, sobald sich ein Administrator mit zweitem Faktor anmeldet", Orange},
         {explanation, Grey}},
        {{"on", true, false, "", 0}, {on, Green}, {"Dieser PC: freigegeben", Grey}},
        {{"on", true, false, "", 2}, {on, Green}, {"Dieser PC: freigegeben   ·   2 Anfrage(n) offen", Grey}},
        {{"on", true, true, "", 0},
         {on, Green},
         {"Dieser PC: der Schlüssel passt nicht – bitte Freigabe neu erteilen", Grey}},
        {{"on", false, false, "1234-5678", 0},
         {on, Green},
         {"Dieser PC: wartet auf Freigabe – Prüfcode 1234-5678", Grey}},
    };
    for (const Case& c : cases) {
        const TAreaLines lines = ZeroKnowledgeLines(c.zk);
        EXPECT_EQ(lines.first, c.first) << c.zk.state;
        EXPECT_EQ(lines.second, c.second) << c.zk.state;
    }
}

TEST(ServerTexts, LoadPanelValues) {
    TTechStats s;
    s.valid = true;
    // The server's share has one decimal and the machine's none. 3.25 is exactly representable, so
    // it rounds to the even digit and gives 3.2, while 41.6 gives 42.
    s.cpu = 3.25;
    s.cpuHost = 41.6;
    s.mem = 50 * 1048576;
    s.rx = 1536.4;
    // Just below a unit change: the rate is rounded to whole bytes first, so 1023.6 becomes 1024
    // and is shown as 1.0 kB/s, not as 1024 B/s.
    s.tx = 1023.6;
    // The LL suffix makes the product 64 bits wide; 3 GB do not fit into a 32-bit int.
    s.rxTotal = 3 * 1073741824LL;
    s.txTotal = 2048;
    s.channels = 4;
    s.disk = 10 * 1073741824LL;
    s.db = 1024;
    s.logSize = 0;
    s.started = "2026-12-14 07:00";
    s.os = "Linux";
    // The two counts are customers and technicians; they come from the caller, as does the
    // version, while the channels come from the statistics.
    TLoadTexts t = LoadTexts(s, 3, 2, "2.4.4");
    EXPECT_EQ(t.cpu, "Server 3.2 %   ·   Maschine gesamt 42 %");
    EXPECT_EQ(t.memory, "Server 50.0 MB");  // no total known: no free memory either
    EXPECT_EQ(t.traffic, "vom Kunden 1.5 kB/s   ·   zum Kunden 1.0 kB/s   ·   seit Start 3.0 GB / 2.0 kB");
    EXPECT_EQ(t.connections, "3 Kunden   ·   2 Techniker   ·   4 offene Kanäle");
    EXPECT_EQ(t.disk, "frei 10.0 GB   ·   Datenbank 1.0 kB   ·   Protokoll 0 B");
    EXPECT_EQ(t.uptime, "seit 2026-12-14 07:00   ·   Version 2.4.4   ·   Linux");
    // Free memory appears only once the total is known, so both are set before the second call.
    s.memTotal = 4 * 1073741824LL;
    s.memFree = 1073741824LL;
    EXPECT_EQ(LoadTexts(s, 0, 0, "").memory, "Server 50.0 MB   ·   frei 1.0 GB von 4.0 GB");
}

TEST(ServerTexts, GraphsScaleToTheirStepsAndPlaceTheNewestPointAtTheRightEdge) {
    // The axis takes the next of the steps 10, 25, 50 and 100 that is larger than the greatest
    // value. A value equal to a step moves on, so 10 gives 25 and 50 gives 100. Nothing goes above
    // 100, and an empty history uses 10.
    const std::pair<std::vector<double>, double> cpu[] = {
        {{}, 10}, {{9.9}, 10}, {{10}, 25}, {{24.9, 3}, 25}, {{49}, 50}, {{50}, 100}, {{130}, 100}};
    for (const auto& [values, max] : cpu) EXPECT_EQ(GraphMaximum(values, TGraphKind::Cpu), max);
    // Traffic does not scale below 10240 bytes per second, so a nearly idle line does not fill the
    // graph. Above that the axis leaves a fifth of headroom: 20000 * 1.2 = 24000.
    EXPECT_EQ(GraphMaximum({500, 10239}, TGraphKind::Traffic), 10240);
    EXPECT_DOUBLE_EQ(GraphMaximum({500, 20000}, TGraphKind::Traffic), 24000);

    // The arguments after the maximum are left, top, width and height. A single value sits at the
    // right edge, x = 70 + 540 = 610; half of the maximum lies halfway down, y = 22 + 86 - 43 =
    // 65.
    EXPECT_EQ(GraphPoints({5}, 10, 70, 22, 540, 86), (std::vector<TGraphPoint>{{610, 65}}));
    // 120 values fill the whole width, so the first lands on the left edge. The maximum is drawn
    // at the top, y = 22, and 0 at the bottom, y = 22 + 86 = 108.
    std::vector<double> full(120, 10);
    full.back() = 0;
    const auto points = GraphPoints(full, 10, 70, 22, 540, 86);
    ASSERT_EQ(points.size(), 120u);
    EXPECT_EQ(points.front(), (TGraphPoint{70, 22}));
    EXPECT_EQ(points.back(), (TGraphPoint{610, 108}));
    EXPECT_TRUE(GraphPoints({}, 10, 70, 22, 540, 86).empty());

    EXPECT_EQ(GraphScaleLabel(TGraphKind::Cpu, 18.75), "19 %");
    EXPECT_EQ(GraphScaleLabel(TGraphKind::Traffic, 2560), "2.5 kB/s");
    EXPECT_EQ(GraphScaleLabel(TGraphKind::Traffic, 767.6), "768 B/s");
}

TEST(ServerTexts, GraphsDescribeTheirNewestValuesForScreenReaders) {
    const struct {
        TGraphKind kind;
        // Only the last value of each series is read out, rounded as on the scale: 18.75 becomes
        // 19 %. An empty second series counts as 0 B/s, and an empty history gets the sentence
        // about filling up.
        std::vector<double> first, second;
        const char* description;
    } cases[] = {
        {TGraphKind::Cpu, {}, {}, "Der Verlauf füllt sich alle 30 Sekunden um einen Punkt."},
        {TGraphKind::Cpu, {40, 18.75}, {}, "Verlauf der letzten 60 Minuten, jetzt 19 %"},
        {TGraphKind::Traffic,
         {100, 2560},
         {0, 767.6},
         "Verlauf der letzten 60 Minuten, jetzt vom Kunden 2.5 kB/s, zum Kunden 768 B/s"},
        {TGraphKind::Traffic,
         {2560},
         {},
         "Verlauf der letzten 60 Minuten, jetzt vom Kunden 2.5 kB/s, zum Kunden 0 B/s"},
    };
    for (const auto& c : cases) EXPECT_EQ(GraphDescription(c.kind, c.first, c.second), c.description);
    EXPECT_EQ(GraphTitle(TGraphKind::Traffic), "Datenverkehr");
}

}  // namespace
