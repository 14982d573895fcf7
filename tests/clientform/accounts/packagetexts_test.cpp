// The texts of a client package, byte for byte.
#include "clientform/accounts/packagetexts.h"

#include <gtest/gtest.h>

#include "kvnlang/kvnlang.h"

namespace {

using namespace kvn;

// A well-formed key of 64 hex digits. The tests also cut or extend it to get keys that must be
// turned down.
constexpr char kKey[] = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

// Compares whole texts, so line ends, the order of the keys and the blank line before [Known] are
// all fixed. The [Known] section appears only with a key, and there the address is the name of the
// entry: a?a=b=c has to become a?a_b_c, because the first \"=\" of a line ends the name.
TEST(PackageTexts, SettingsFileBytes) {
    SetLanguage("de");
    struct Case {
        const char* what;
        std::string address, user, key, bytes;
    } cases[] = {
        {"no known key: four lines", "wss://kvn.example.com/kvn", "tom", "",
         "[Server]\r\nUrl=wss://kvn.example.com/kvn\r\nUser=tom\r\nFirstPort=8443\r\n"},
        {"known key", "wss://kvn.example.com/kvn", "tom", kKey,
         "[Server]\r\nUrl=wss://kvn.example.com/kvn\r\nUser=tom\r\nFirstPort=8443\r\n\r\n[Known]\r\n"
         "wss://kvn.example.com/kvn=" +
             std::string(kKey) + "\r\n"},
        {"\"=\" in the address becomes \"_\" in the key only", "ws://10.0.0.5:8780/kvn?a=b=c", "tom", kKey,
         "[Server]\r\nUrl=ws://10.0.0.5:8780/kvn?a=b=c\r\nUser=tom\r\nFirstPort=8443\r\n\r\n[Known]\r\n"
         "ws://10.0.0.5:8780/kvn?a_b_c=" +
             std::string(kKey) + "\r\n"},
        {"the name as it is, UTF-8 without byte-order mark", "ws://h/kvn", "Jörg Müller-Ärz (Süd)", "",
         "[Server]\r\nUrl=ws://h/kvn\r\nUser=Jörg Müller-Ärz (Süd)\r\nFirstPort=8443\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text, error;
        // The settings are built first; error is printed only if that fails.
        ASSERT_TRUE(PackageIniText(c.address, c.user, c.key, text, error)) << error;
        EXPECT_EQ(text, c.bytes);
        EXPECT_EQ(PackageFileName(c.user), "KVN-Client_" + c.user + ".zip");
    }
}

// The packing technician's publisher key goes along; anything else in its place does not.
TEST(PackageTexts, UpdateSectionCarriesThePublisherKey) {
    // The section begins with a line break of its own, so that it is set off by a blank line when
    // it follows settings that end in one.
    EXPECT_EQ(PackageUpdateSection(kKey), "\r\n[Update]\r\nPublisherKey=" + std::string(kKey) + "\r\n");
    // An empty key, one of 62 digits, a full key with 9 more characters that would open a section,
    // and one of the right length whose last character is no hex digit. The third shows that a
    // valid beginning is not enough.
    for (const std::string& key : {std::string(), std::string(kKey).substr(2),
                                   std::string(kKey) + "\r\n[Known]", std::string(63, 'a') + "g"})
        EXPECT_EQ(PackageUpdateSection(key), "") << key;
}

// A line break in a value would end its line and let the rest stand as settings of its own.
TEST(PackageTexts, ControlCharactersAreRefused) {
    SetLanguage("de");
    // Covers CR and LF in the name, LF in the address, a zero byte and DEL (0x7f). The zero byte
    // needs the explicit length 4; without it the string would end after \"to\" and be a valid
    // name.
    const struct {
        std::string address, user;
    } cases[] = {{"ws://h/kvn", "tom\r\n[Known]\r\nws://evil=00"},
                 {"ws://h/kvn\nUser=x", "tom"},
                 {"ws://h/kvn", std::string("to\0m", 4)},
                 {"ws://h/kvn", "tom\x7f"}};
    for (const auto& c : cases) {
        std::string text, error;
        // On refusal text stays empty, so there are no half-built settings a caller could write.
        EXPECT_FALSE(PackageIniText(c.address, c.user, kKey, text, error)) << c.user;
        EXPECT_EQ(error, "Name oder Serveradresse enthalten Steuerzeichen.");
        EXPECT_TRUE(text.empty());
    }
}

TEST(PackageTexts, TheAddressPushedToTheClientsComesFirst) {
    struct Case {
        std::string techUrl, loginUrl, address;
    } cases[] = {{"", "ws://127.0.0.1:8780/kvn", "ws://127.0.0.1:8780/kvn"},
                 {"wss://kvn.example.com/kvn", "ws://127.0.0.1:8780/kvn", "wss://kvn.example.com/kvn"}};
    for (const Case& c : cases) EXPECT_EQ(PackageAddress(c.techUrl, c.loginUrl), c.address) << c.techUrl;
}

TEST(PackageTexts, SavedMessage) {
    SetLanguage("de");
    // The part after the number is the same for all counts, so only the number is put in between.
    const std::string tail =
        " gemeinsamen Bibliotheken und einer kvnclient.ini für tom:\r\n    Server:  "
        "wss://kvn.example.com/kvn\r\n"
        "    Benutzername:  tom\r\n\r\nDer Techniker entpackt die ZIP in einen eigenen Ordner und startet "
        "kvnclient. Sein Passwort steht nicht im Paket - das bekommt er getrennt von dir.";
    // The wording does not change with the count: 1 takes the same plural as 0 and 3.
    for (int count : {0, 1, 3})
        EXPECT_EQ(PackageSavedText("/home/a/KVN-Client_tom.zip", count, "tom", "wss://kvn.example.com/kvn"),
                  "Gespeichert: /home/a/KVN-Client_tom.zip\r\n\r\nInhalt: KVN-Client " KVN_CLIENT_VERSION
                  " mit " +
                      std::to_string(count) + tail);
    // Repeats the refusal and the message in English, which shows that both texts follow the
    // chosen language.
    SetLanguage("en");
    LoadTable();
    std::string error, text;
    EXPECT_FALSE(PackageIniText("ws://h/kvn", "a\nb", "", text, error));
    EXPECT_EQ(error, "The name or the server address contains control characters.");
    EXPECT_EQ(
        PackageSavedText("/home/a/KVN-Client_tom.zip", 1, "tom", "wss://kvn.example.com/kvn"),
        "Saved: /home/a/KVN-Client_tom.zip\r\n\r\nContents: KVN client " KVN_CLIENT_VERSION
        " with 1 shared libraries and a kvnclient.ini for tom:\r\n    Server:  wss://kvn.example.com/kvn\r\n"
        "    User name:  tom\r\n\r\nThe technician unpacks the ZIP into a folder of their own and starts "
        "kvnclient. Their password is not in the package - they get it from you separately.");
    // Language and table hold for the whole process, so German is put back for the tests that run
    // later.
    SetLanguage("de");
    LoadTable();
}

}  // namespace
