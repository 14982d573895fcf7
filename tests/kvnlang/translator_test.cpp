/*
 * Pins down how a TTranslator turns German texts into English: by exact entries, by templates
 * whose %s parts are captured and translated in turn, and with a cache of results. The fixture
 * gives each test a translator holding the built-in pairs, while the tests of ranking, nesting and
 * replacement build a small one from their own pairs. The last test drives the process-wide
 * language switch, where LoadTable depends on the language set before it.
 */
#include "kvnlang/translator.h"

#include <gtest/gtest.h>

#include "kvnlang/kvnlang.h"

namespace {

using kvn::TTranslator;

class TranslatorTest : public ::testing::Test {
  protected:
    void SetUp() override { tr.AddPairs(kvn::BuiltInPairs()); }
    TTranslator tr;
};

TEST_F(TranslatorTest, TranslatesByTableAndTemplates) {
    struct Case {
        const char* german;
        const char* english;
    } cases[] = {
        {"wiederholen", "repeat"},
        {"(noch %d s)", "(%d s left)"},  // format strings are exact entries
        {"Fingerabdruck jetzt:    ", "Fingerprint now:    "},
        {" \t\r\n", " \t\r\n"},
        {"   ", "   "},
        {"ganz unbekannt", "ganz unbekannt"},
        {"·   frei 12 GB von 40 GB", "·   12 GB free of 40 GB"},
        {"Betriebsart aus", "Operating mode off"},
        {"Zuletzt geändert am 01.02.2026 von anna", "Last changed on 01.02.2026 by anna"},
        {"Name geändert.", "Name changed."},  // empty first part, empty capture
        {"Tunnel 7: 1 MB empfangen, 2 KB gesendet, Dauer 00:01:05",
         "Tunnel 7: 1 MB received, 2 KB sent, duration 00:01:05"},
        {"Tunnel a: verbunden empfangen, gesperrt gesendet, Dauer wiederholen",
         "Tunnel a: connected received, locked sent, duration repeat"},  // captures translated
        {"  Konto anna ist wieder frei.\n", "  Account anna is unlocked.\n"},
        {"%s   (noch %d s)", "%s   (%d s left)"},
    };
    for (const Case& c : cases) EXPECT_EQ(tr.Translate(c.german), c.english) << c.german;
}

TEST_F(TranslatorTest, MiddlePartsMatchAtTheirFirstOccurrence) {
    // " von " occurs twice; the first one ends the first value.
    EXPECT_EQ(tr.Translate("Zuletzt geändert am heute von gestern von anna"),
              "Last changed on heute by gestern von anna");
    // "AxBByBC" splits at the first B, so x is the first value. The last part, C, has to close the
    // text, so the second value is ByB and keeps its own B.
    tr.AddPairs({{"A%sB%sC", "<%s|%s>"}});
    EXPECT_EQ(tr.Translate("AxBByBC"), "<x|ByB>");
}

// A text full of a template's fixed parts in the wrong order, as a server could send: each part is
// looked for once, not at every combination of its occurrences (which would take hours here).
TEST_F(TranslatorTest, RepeatedFixedPartsWithoutAMatchStayUnchanged) {
    // The text begins like the tunnel template and offers 5000 places for each of the next two
    // fixed parts, 25 million pairings in all. " gesendet, Dauer " never follows, so nothing fits.
    std::string text = "Tunnel ";
    for (int i = 0; i < 5000; ++i) text += ": ";
    for (int i = 0; i < 5000; ++i) text += " empfangen, ";
    EXPECT_EQ(tr.Translate(text), text);
}

TEST_F(TranslatorTest, TemplatesWithMoreFixedTextWin) {
    TTranslator t;
    // The short template is added first, so a win of the longer one shows that the order of adding
    // does not decide. "Kunde %s" would fit the first text too and give "short Meier gelöscht".
    t.AddPairs({{"Kunde %s", "short %s"}, {"Kunde %s gelöscht", "customer %s deleted"}});
    EXPECT_EQ(t.Translate("Kunde Meier gelöscht"), "customer Meier deleted");
    EXPECT_EQ(t.Translate("Kunde Meier"), "short Meier");
    EXPECT_EQ(t.Translate("Kunde"), "Kunde");  // shorter than the fixed text
}

TEST_F(TranslatorTest, NestingStopsAtDepthFive) {
    TTranslator t;
    t.AddPairs({{"(%s)", "[%s]"}, {"x", "y"}});
    EXPECT_EQ(t.Translate("(((x)))"), "[[[y]]]");
    // Five of the six bracket pairs are turned. The innermost "(x)" comes back as it is, so even
    // x, which has an entry, stays untranslated.
    EXPECT_EQ(t.Translate("((((((x))))))"), "[[[[[(x)]]]]]");
}

TEST_F(TranslatorTest, LaterPairWinsAndAddingEmptiesTheCache) {
    TTranslator t;
    t.AddPairs({{"Schlüssel", "Key"}, {"Unerwartete Antwort des Servers.", "Unexpected server answer."}});
    EXPECT_EQ(t.Translate("Unerwartete Antwort des Servers."), "Unexpected server answer.");
    EXPECT_EQ(t.CacheSize(), 1u);
    // The old answer is in the cache by now. If adding pairs left it there, the next call would
    // still return "Unexpected server answer."
    t.AddPairs({{"Unerwartete Antwort des Servers.", "Unexpected response from the server."}});
    EXPECT_EQ(t.CacheSize(), 0u);
    EXPECT_EQ(t.Translate("Unerwartete Antwort des Servers."), "Unexpected response from the server.");
    // The repeated German text replaced its entry instead of adding a third one.
    EXPECT_EQ(t.ExactCount(), 2u);
}

TEST_F(TranslatorTest, CacheStartsAgainAfterItsLimitWithoutChangingResults) {
    // The loop includes the limit itself, so it brings kCacheLimit + 1 different texts. Texts
    // without a translation are cached as well, and the cache may exceed its limit by one before
    // the next new text empties it.
    for (size_t i = 0; i <= TTranslator::kCacheLimit; ++i) tr.Translate("Text " + std::to_string(i));
    EXPECT_EQ(tr.CacheSize(), TTranslator::kCacheLimit + 1);
    EXPECT_EQ(tr.Translate("verbunden"), "connected");
    EXPECT_EQ(tr.CacheSize(), 1u);
    EXPECT_EQ(tr.Translate("Text 5"), "Text 5");
    EXPECT_EQ(tr.Translate(""), "");
    EXPECT_EQ(tr.CacheSize(), 2u);  // the empty text never enters the cache
}

TEST(Language, NormalizeAndGlobalSwitch) {
    EXPECT_EQ(kvn::NormalizeLanguage(" EN-us"), "en");
    EXPECT_EQ(kvn::NormalizeLanguage("en"), "en");
    EXPECT_EQ(kvn::NormalizeLanguage("e"), "de");
    EXPECT_EQ(kvn::NormalizeLanguage("fr"), "de");
    EXPECT_EQ(kvn::NormalizeLanguage(""), "de");

    // The language and the table are global, so the steps build on each other and their order
    // matters.
    kvn::SetLanguage("de");
    kvn::LoadTable();  // German: nothing loaded
    EXPECT_EQ(kvn::GlobalTranslator().ExactCount(), 0u);
    EXPECT_EQ(kvn::T("verbunden"), "verbunden");
    EXPECT_EQ(kvn::TranslateTo("en", "verbunden"), "verbunden");  // no table yet
    kvn::SetLanguage("EN");
    kvn::LoadTable();
    EXPECT_TRUE(kvn::IsEnglish());
    EXPECT_EQ(kvn::Language(), "en");
    EXPECT_EQ(kvn::T("verbunden"), "connected");
    // The language passed in counts here, not the global one, which is still English.
    EXPECT_EQ(kvn::TranslateTo("de", "verbunden"), "verbunden");
    // Going back to German takes effect without another LoadTable and leaves the global language
    // at German for whatever runs next in this process.
    kvn::SetLanguage("de");
    EXPECT_EQ(kvn::T("verbunden"), "verbunden");
}

}  // namespace
