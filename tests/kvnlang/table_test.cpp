#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvnlang/kvnlang.h"
#include "kvnlang/translator.h"

namespace {

// The printf specifiers of a text in order: "%s", "%d", "%.1f", "%%" ...
std::vector<std::string> Specifiers(const std::string& text) {
    std::vector<std::string> found;
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
        size_t end = at + 1;
        while (end < text.size() && (text[end] == '.' || (text[end] >= '0' && text[end] <= '9'))) ++end;
        if (end < text.size()) ++end;
        found.push_back(text.substr(at, end - at));
        at = end;
    }
    return found;
}

std::vector<std::string> Without(const std::vector<std::string>& specifiers, const std::string& dropped) {
    std::vector<std::string> rest;
    for (const std::string& s : specifiers)
        if (s != dropped) rest.push_back(s);
    return rest;
}

// The text with its k-th "%s" replaced by "<k>".
std::string FillPlaceholders(const std::string& text) {
    std::string out;
    size_t start = 0;
    int k = 0;
    for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", start)) {
        out += text.substr(start, at - start) + "<" + std::to_string(++k) + ">";
        start = at + 2;
    }
    return out + text.substr(start);
}

bool HasGermanLetter(const std::string& text) {
    for (const char* letter : {"ä", "ö", "ü", "Ä", "Ö", "Ü", "ß"})
        if (text.find(letter) != std::string::npos) return true;
    return false;
}

// Texts that read the same in both languages.
const std::set<std::string> kSameInEnglish = {
    // names and abbreviations
    "Keyed Vault Network", "Caddy", "App", "PC", "OK", "Code", "Services",
    // words and captions
    "Server", "Server:", "Server: %s", "Administrator", "Proxy", "Proxy …", "Status", "Status …", "– English",
    // who did what, the form of the server's log lines
    "%s: %s"};

// Keys that the table holds twice on purpose; the later English text is the one in effect.
const std::map<std::string, std::string> kTwiceWithFinalEnglish = {
    {"Schlüssel", "Key"},
    {"Unerwartete Antwort des Servers.", "Unexpected response from the server."},
};

TEST(BuiltInTable, EveryRowIsATranslationWithTheSamePlaceholders) {
    const auto pairs = kvn::BuiltInPairs();
    ASSERT_FALSE(pairs.empty());
    std::map<std::string, int> seen;
    for (const auto& [german, english] : pairs) {
        SCOPED_TRACE(german);
        ++seen[german];
        EXPECT_FALSE(german.empty());
        EXPECT_FALSE(english.empty());
        // Captured values fill "%s" in order; the other specifiers are formatted by position.
        const auto de = Specifiers(german);
        const auto en = Specifiers(english);
        EXPECT_EQ(std::count(de.begin(), de.end(), "%s"), std::count(en.begin(), en.end(), "%s"));
        EXPECT_EQ(Without(de, "%s"), Without(en, "%s"));
        if (!kSameInEnglish.count(german)) {
            EXPECT_NE(english, german) << "still German";
        }
        EXPECT_FALSE(HasGermanLetter(english)) << english;
    }
    // Every template is reachable: no other template with more fixed text swallows its texts.
    kvn::TTranslator translator;
    translator.AddPairs(pairs);
    for (const auto& [german, english] : pairs) {
        if (german.find("%s") == std::string::npos) continue;
        EXPECT_EQ(translator.Translate(FillPlaceholders(german)), FillPlaceholders(english)) << german;
    }
    for (const auto& [german, count] : seen) {
        if (count == 1) continue;
        EXPECT_TRUE(kTwiceWithFinalEnglish.count(german)) << "duplicate key: " << german;
        EXPECT_EQ(count, 2) << german;
    }
    for (const auto& [german, english] : kTwiceWithFinalEnglish) {
        EXPECT_EQ(seen[german], 2) << german;
        EXPECT_EQ(translator.Translate(german), english);
    }
}

class ComposedTexts : public ::testing::Test {
  protected:
    void SetUp() override { tr.AddPairs(kvn::BuiltInPairs()); }
    kvn::TTranslator tr;
};

TEST_F(ComposedTexts, TranslateEndToEnd) {
    struct Case {
        const char* german;
        const char* english;
    } cases[] = {
        // Server log lines: four values, and a value before the fixed text.
        {"Tunnel 12: 1,5 MB empfangen, 300 kB gesendet, Dauer 00:12:04",
         "Tunnel 12: 1,5 MB received, 300 kB sent, duration 00:12:04"},
        {"10:04:11  Meier GmbH (von 203.0.113.7) abgewiesen: App-Version zu alt",
         "10:04:11  Meier GmbH (from 203.0.113.7) rejected: app version too old"},
        // Pieces shown with spaces around them.
        {" Aktualisierung wird geladen ...  %d %%", " Downloading update ...  %d %%"},
        {"Fingerabdruck jetzt:    ", "Fingerprint now:    "},
        {"   ·   nur ansehen", "   ·   view only"},
        // Captured values are translated in turn.
        {"Betriebsart aus", "Operating mode off"},
        {"Das neue Passwort erfüllt die Richtlinie nicht: mindestens 10 Zeichen, darin: Großbuchstabe",
         "The new password does not meet the policy: at least 10 characters, including: uppercase letter"},
        {"Die Aktualisierung ist nicht gelungen:\r\n\r\nDie Datei kvnclient.exe ist unvollstaendig "
         "angekommen.\r\n\r\nDer Client läuft unverändert weiter.",
         "The update failed:\r\n\r\nThe file kvnclient.exe arrived incomplete.\r\n\r\nThe client keeps "
         "running unchanged."},
        {"Update gestartet: 1.12.0 → 1.12.2", "Update started: 1.12.0 → 1.12.2"},
        // A server's error text two levels down: update failure > "Server: " > server text.
        {"Die Aktualisierung ist nicht gelungen:\r\n\r\n"
         "Server: Die Datei kvnclient.exe gibt es auf dem Server nicht.\r\n\r\n"
         "Der Client läuft unverändert weiter.",
         "The update failed:\r\n\r\n"
         "Server: The file kvnclient.exe does not exist on the server.\r\n\r\n"
         "The client keeps running unchanged."},
        // Transport errors reach the login dialog untranslated, also inside the fallback question.
        {"Server kvn.example.com:443 ist nicht erreichbar.", "Server kvn.example.com:443 is not reachable."},
        {"Die neue Serveradresse\r\n    wss://neu.example/kvn-tech\r\nist nicht erreichbar:\r\n"
         "Der Name \"neu.example\" laesst sich nicht aufloesen.\r\n\r\n"
         "Stattdessen die bisherige Adresse verwenden?\r\n    wss://alt.example/kvn-tech",
         "The new server address\r\n    wss://neu.example/kvn-tech\r\nis not reachable:\r\n"
         "The name \"neu.example\" cannot be resolved.\r\n\r\n"
         "Use the previous address instead?\r\n    wss://alt.example/kvn-tech"},
        {"482913   (noch 41 s)", "482913   (41 s left)"},
        {"·   frei 1.2 GB von 3.8 GB", "·   1.2 GB free of 3.8 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(tr.Translate(c.german), c.english) << c.german;
}

TEST_F(ComposedTexts, TranslatedFormatStringsStillFormat) {
    // A format string is translated first and formatted afterwards.
    const std::string format = tr.Translate("KVN-Client %s wird geladen …   %d %%   (%.1f von %.1f MB)");
    char text[160];
    std::snprintf(text, sizeof text, format.c_str(), "2.5.0", 42, 1.5, 3.31);
    EXPECT_STREQ(text, "Downloading KVN client 2.5.0 …   42 %   (1.5 of 3.3 MB)");

    // The password rule is put together from pieces, each translated by itself.
    std::snprintf(text, sizeof text, tr.Translate("mindestens %d Zeichen").c_str(), 10);
    const std::string rule =
        text + tr.Translate(", darin: ") + tr.Translate("Grossbuchstabe") + ", " + tr.Translate("Ziffer");
    EXPECT_EQ(rule, "at least 10 characters, including: uppercase letter, digit");
}

}  // namespace
