/*
 * Checks the client's settings file: where it lies, how its keys load and fall back to defaults,
 * what a save changes, and how known server keys and pushed addresses are stored. Most tests write
 * an ini into a temporary folder, call the kvn functions on it and compare the loaded settings or
 * the file's text. Where the whole text is compared, the order of the keys and the sections the
 * client does not know are fixed too. Table tests make a new folder for each row, so no row sees
 * what another one wrote.
 */
#include "techclient/clientsettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Two files qualify and two must be passed over: other.ini is newer than both but has an unrelated
// name, and kvnclient-dir.ini is the newest of all but a folder.
TEST(ClientSettings, StrayIniIsCopiedNewestFirst) {
    kvntest::TempDir dir;
    dir.Write("kvnclient (1).ini", "[Server]\nUser=old\n");
    dir.Write("kvnclient-anna.ini", "[Server]\nUser=newest\n");
    dir.Write("other.ini", "[Server]\nUser=unrelated\n");
    fs::create_directory(dir.File("kvnclient-dir.ini"));
    const auto now = fs::file_time_type::clock::now();
    // The times are set by hand, because files written in quick succession can end up with equal
    // time stamps.
    fs::last_write_time(dir.File("kvnclient (1).ini"), now - std::chrono::hours(2));
    fs::last_write_time(dir.File("kvnclient-anna.ini"), now - std::chrono::hours(1));
    fs::last_write_time(dir.File("kvnclient-dir.ini"), now);

    const std::string path = kvn::ResolveIniPath(dir.path());
    EXPECT_EQ(path, dir.File("kvnclient.ini"));
    EXPECT_EQ(kvn::LoadClientSettings(path).UserName, "newest");
    EXPECT_TRUE(fs::exists(dir.File("kvnclient-anna.ini")));  // copied, not moved

    // Newer than the file copied before, yet without effect: once kvnclient.ini exists, no other
    // file is looked for.
    dir.Write("kvnclient-later.ini", "[Server]\nUser=later\n");
    EXPECT_EQ(kvn::LoadClientSettings(kvn::ResolveIniPath(dir.path())).UserName, "newest");  // present: kept
}

// A client in a folder of its own keeps its settings beside itself; one the package manager
// installed, in the user's private configuration folder, where kvn finds the same file.
TEST(ClientSettings, WhereTheSettingsLie) {
    kvntest::TempDir root;
    fs::create_directories(root.File("own"));
    fs::create_directories(root.File("usr/bin"));
    fs::create_directories(root.File("usr/share/kvn-client"));
    // Lays out an installed package: this empty file lies under usr/share, next to the usr/bin
    // that holds the programs. The folder "own" has nothing like it.
    root.Write("usr/share/kvn-client/packaged", "");
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards previous only
    // tells whether the variable was set at all.
    const std::string kept = previous ? previous : "";
    setenv("XDG_CONFIG_HOME", root.File("config").c_str(), 1);
    EXPECT_EQ(kvn::SettingsFolder(root.File("own/kvnclient")), root.File("own"));
    // Asking for a program in its own folder must not create the configuration folder as a side
    // effect.
    EXPECT_FALSE(fs::exists(root.File("config")));
    for (const char* program : {"usr/bin/kvnclient", "usr/bin/kvn"})
        EXPECT_EQ(kvn::SettingsFolder(root.File(program)), root.File("config/kvn-client")) << program;
    // SettingsFolder has created the folder itself, with mode 0700: nobody but the owner can list
    // or enter it.
    EXPECT_EQ(fs::status(root.File("config/kvn-client")).permissions(), fs::perms::owner_all);
    // The environment belongs to the whole process, so later tests would see the changed value.
    // Unset and empty are kept apart.
    if (previous)
        setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

// The path is returned although there is no file, and loading from it gives the defaults instead
// of an error.
TEST(ClientSettings, NoIniAtAllCreatesNothing) {
    kvntest::TempDir dir;
    const std::string path = kvn::ResolveIniPath(dir.path());
    EXPECT_FALSE(fs::exists(path));
    const kvn::TClientSettings s = kvn::LoadClientSettings(path);
    EXPECT_EQ(s.FirstPort, 8443);
    EXPECT_EQ(s.ServerUrl, "");
    EXPECT_EQ(kvn::EffectiveLanguage(s), "de");
}

// Values have spaces or a tab around them, which must go. " EN " also becomes lower case, and as
// the client's own choice it wins over ServerSprache=de.
TEST(ClientSettings, ReadsEveryKeyTrimmedWithDefaults) {
    kvntest::TempDir dir;
    dir.Write("kvnclient.ini",
              "[Server]\nUrl= wss://kvn.example.net:8443/kvn-tech \nUser=\tanna \nPrevUrl=ws://a\n"
              "PushedUrl=ws://b \nFirstPort=9100\n[Browser]\nPath= /opt/browser \n"
              "[Client]\nSprache= EN \nServerSprache=de\n");
    const kvn::TClientSettings s = kvn::LoadClientSettings(dir.File("kvnclient.ini"));
    EXPECT_EQ(s.ServerUrl, "wss://kvn.example.net:8443/kvn-tech");
    EXPECT_EQ(s.UserName, "anna");
    EXPECT_EQ(s.PrevUrl, "ws://a");
    EXPECT_EQ(s.PushedUrl, "ws://b");
    EXPECT_EQ(s.FirstPort, 9100);
    EXPECT_EQ(s.BrowserPath, "/opt/browser");
    EXPECT_EQ(kvn::EffectiveLanguage(s), "en");
}

// The client's own choice counts first, then the server's, and "de" when neither is given. Each
// row is an ini text and the language expected from it.
TEST(ClientSettings, LanguageChoice) {
    struct Case {
        const char* ini;
        const char* language;
    } cases[] = {
        {"", "de"},
        {"[Client]\nServerSprache=en\n", "en"},
        {"[Client]\nServerSprache=English\n", "en"},
        {"[Client]\nSprache=de\nServerSprache=en\n", "de"},
        {"[Client]\nSprache=fr\nServerSprache=en\n", "en"},  // unknown client choice follows the server
        {"[Client]\nSprache=en\nServerSprache=xx\n", "en"},
    };
    for (const Case& c : cases) {
        kvntest::TempDir dir;
        dir.Write("kvnclient.ini", c.ini);
        EXPECT_EQ(kvn::EffectiveLanguage(kvn::LoadClientSettings(dir.File("kvnclient.ini"))), c.language)
            << c.ini;
    }
}

TEST(ClientSettings, FirstPortOutsideTheRangeBecomesTheDefaultAndIsWrittenBack) {
    // Just below the range, above 65535, negative, not a number, and empty: each must load as
    // 8443.
    for (const char* value : {"0", "70000", "-1", "abc", ""}) {
        kvntest::TempDir dir;
        dir.Write("kvnclient.ini", std::string("[Server]\nFirstPort=") + value + "\n[Mine]\nkeep=1\n");
        kvn::TClientSettings s = kvn::LoadClientSettings(dir.File("kvnclient.ini"));
        EXPECT_EQ(s.FirstPort, 8443) << value;
        s.ServerUrl = "ws://host/kvn-tech";
        s.UserName = "anna";
        kvn::SaveLoginSettings(dir.File("kvnclient.ini"), s);
        // FirstPort is corrected in its old place, the missing Url and User are added at the end
        // of [Server], and the foreign section [Mine] stays as it was.
        EXPECT_EQ(dir.Read("kvnclient.ini"),
                  "[Server]\nFirstPort=8443\nUrl=ws://host/kvn-tech\nUser=anna\n[Mine]\nkeep=1\n");
    }
}

// An ini line is split at "=", so an address containing one cannot be a key as it stands: "?a=b"
// is stored as "?a_b".
TEST(ClientSettings, KnownServerKeysUseUnderscoreForEquals) {
    kvntest::TempDir dir;
    const std::string ini = dir.File("kvnclient.ini");
    const std::string key(64, 'f');
    const std::string url = "wss://kvn.example.net:8443/kvn-tech?a=b";
    EXPECT_EQ(kvn::KnownKey(url), "wss://kvn.example.net:8443/kvn-tech?a_b");
    // The file does not exist yet; an unknown server and a missing file both read as an empty key.
    EXPECT_EQ(kvn::ReadKnownServerKey(ini, url), "");
    kvn::WriteKnownServerKey(ini, url, key);
    EXPECT_EQ(dir.Read("kvnclient.ini"), "[Known]\nwss://kvn.example.net:8443/kvn-tech?a_b=" + key + "\n");
    EXPECT_EQ(kvn::ReadKnownServerKey(ini, url), key);
    // The replacement cannot be undone, so the addresses with "a=b" and "a_b" share one entry.
    EXPECT_EQ(kvn::ReadKnownServerKey(ini, "wss://kvn.example.net:8443/kvn-tech?a_b"), key);
    EXPECT_EQ(kvn::ReadKnownServerKey(ini, "wss://other/kvn-tech"), "");
}

// The folder is missing, so the file cannot be written. The call must return normally all the
// same, without creating the file.
TEST(ClientSettings, WriteFailureIsIgnored) {
    kvntest::TempDir dir;
    const std::string ini = dir.File("missing-folder/kvnclient.ini");
    kvn::WriteKnownServerKey(ini, "ws://a", std::string(64, '0'));
    EXPECT_FALSE(fs::exists(ini));
}

}  // namespace

namespace {

TEST(ClientSettings, PushedAddressIsTakenOnceAndAnnouncedWhenNew) {
    const std::string login = "wss://alt.example.de/kvn-tech?k=1";
    const std::string pushed = "wss://neu.example.de/kvn-tech?k=2";
    struct Case {
        const char* what;
        std::string stored;   // PushedUrl in the file before
        std::string techUrl;  // what the server pushes
        // Passed by reference: it takes on the pushed address when that is taken and stays
        // unchanged otherwise.
        std::string handled;  // the address handled in this run
        bool lanDirect;
        // taken means that the address becomes ServerUrl and PushedUrl; announced is the return
        // value. They differ in the second row: PushedUrl already holds the address, so it is
        // taken again but not announced.
        bool taken, announced;
        std::string prevUrl;  // PrevUrl afterwards
    } cases[] = {
        {"new address", "", pushed, "", false, true, true, login},
        {"known from an earlier run", pushed, pushed, "", false, true, false, login},
        {"already handled in this run", "", pushed, pushed, false, false, false, ""},
        {"handled, other case", "", "WSS://NEU.example.de/kvn-tech?k=2", pushed, false, false, false, ""},
        {"stored, other case", pushed, "WSS://NEU.example.de/kvn-tech?k=2", "", false, true, false, login},
        {"same as the login except case", "", "WSS://ALT.example.de/kvn-tech?k=1", "", false, true, true, ""},
        {"connected directly in the LAN", "", pushed, "", true, false, false, ""},
        {"nothing pushed", "", "", "", false, false, false, ""},
        {"with a line feed", "", "wss://neu.example.de/\n[Client]\nSprache=en", "", false, false, false, ""},
        {"with a carriage return", "", "wss://neu.example.de/\r", "", false, false, false, ""},
        {"with a tab", "", "wss://neu.example.de/\tx", "", false, false, false, ""},
        {"with a delete", "", "wss://neu.example.de/\x7f", "", false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvntest::TempDir dir;
        const std::string ini = dir.File("kvnclient.ini");
        // The login address has a known key, stored under "k_1" for "k=1", so the test can see
        // whether it is carried over to the new address.
        dir.Write("kvnclient.ini", "[Server]\nUrl=" + login + "\nPushedUrl=" + c.stored +
                                       "\n[Known]\nwss://alt.example.de/kvn-tech?k_1=ABCD\n");
        kvn::TClientSettings s = kvn::LoadClientSettings(ini);
        std::string handled = c.handled;
        EXPECT_EQ(kvn::TakePushedAddress(ini, s, login, c.techUrl, c.lanDirect, handled), c.announced);
        const kvn::TClientSettings stored = kvn::LoadClientSettings(ini);
        EXPECT_EQ(stored.PrevUrl, c.prevUrl);
        // The settings in memory and the file must agree, whether or not the address was taken.
        EXPECT_EQ(s.PrevUrl, c.prevUrl);
        if (!c.taken) {
            EXPECT_EQ(stored.ServerUrl, login);
            EXPECT_EQ(s.ServerUrl, login);
            // The line feed row carries a "[Client]" of its own. Written out as it is, it would
            // start a new section and set the language.
            EXPECT_EQ(dir.Read("kvnclient.ini").find("[Client]"), std::string::npos);
            EXPECT_EQ(handled, c.handled);
            continue;
        }
        EXPECT_EQ(stored.ServerUrl, c.techUrl);
        EXPECT_EQ(stored.PushedUrl, c.techUrl);
        EXPECT_EQ(handled, c.techUrl);
        // The trusted key follows, under the key name with "_" for "=".
        EXPECT_EQ(kvn::ReadKnownServerKey(ini, c.techUrl), "ABCD");
    }
}

TEST(ClientSettings, LanguagesAreWrittenAsChosen) {
    kvntest::TempDir dir;
    const std::string ini = dir.File("kvnclient.ini");
    dir.Write("kvnclient.ini", "[Client]\nSprache=EN \nServerSprache=en\n");
    kvn::SaveClientLanguage(ini, "");
    // Finds the cleared client line only: "ServerSprache=" ends the same way, but still has "en"
    // after it here. That is why the server's language is saved after this check.
    EXPECT_NE(dir.Read("kvnclient.ini").find("Sprache=\n"), std::string::npos);
    kvn::SaveServerLanguage(ini, "de");
    const kvn::TClientSettings s = kvn::LoadClientSettings(ini);
    EXPECT_EQ(s.ClientLanguage, "");
    EXPECT_EQ(s.ServerLanguage, "de");
}

}  // namespace
