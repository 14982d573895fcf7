/*
 * Checks how the client finds, reads and writes its kvnclient.ini, with a fresh temporary folder
 * for each file tried. ResolveIniPath settles which file counts and may fill it from a similarly
 * named one; LoadClientSettings reads it and puts defaults where values are missing or unusable.
 * EffectiveLanguage then picks the language from the loaded settings. SaveLoginSettings and
 * WriteKnownServerKey change the file on disk, so their results are compared as whole texts.
 */
#include "clientform/clientsettings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Four candidates compete: two files whose names begin with kvnclient, one with an unrelated name
// and a folder with a fitting name. The younger of the two files must win.
TEST(ClientSettings, StrayIniIsCopiedNewestFirst) {
    kvntest::TempDir dir;
    dir.Write("kvnclient (1).ini", "[Server]\nUser=old\n");
    dir.Write("kvnclient-anna.ini", "[Server]\nUser=newest\n");
    dir.Write("other.ini", "[Server]\nUser=unrelated\n");
    fs::create_directory(dir.File("kvnclient-dir.ini"));
    const auto now = fs::file_time_type::clock::now();
    // Set by hand because files written right after each other can carry the same time. The folder
    // gets the latest time of the three, so it would win if folders were not skipped.
    fs::last_write_time(dir.File("kvnclient (1).ini"), now - std::chrono::hours(2));
    fs::last_write_time(dir.File("kvnclient-anna.ini"), now - std::chrono::hours(1));
    fs::last_write_time(dir.File("kvnclient-dir.ini"), now);

    const std::string path = kvn::ResolveIniPath(dir.path());
    EXPECT_EQ(path, dir.File("kvnclient.ini"));
    EXPECT_EQ(kvn::LoadClientSettings(path).UserName, "newest");
    EXPECT_TRUE(fs::exists(dir.File("kvnclient-anna.ini")));  // copied, not moved

    // Younger than the copied file, yet without effect: once kvnclient.ini exists, other files are
    // no longer considered.
    dir.Write("kvnclient-later.ini", "[Server]\nUser=later\n");
    EXPECT_EQ(kvn::LoadClientSettings(kvn::ResolveIniPath(dir.path())).UserName, "newest");  // present: kept
}

TEST(ClientSettings, NoIniAtAllCreatesNothing) {
    kvntest::TempDir dir;
    const std::string path = kvn::ResolveIniPath(dir.path());
    EXPECT_FALSE(fs::exists(path));
    // Loading a file that does not exist is no error; it gives the defaults.
    const kvn::TClientSettings s = kvn::LoadClientSettings(path);
    EXPECT_EQ(s.FirstPort, 8443);
    EXPECT_EQ(s.ServerUrl, "");
    EXPECT_EQ(kvn::EffectiveLanguage(s), "de");
}

TEST(ClientSettings, ReadsEveryKeyTrimmedWithDefaults) {
    kvntest::TempDir dir;
    // Spaces and a tab surround several values and must be gone after loading. \"EN\" shows that
    // case does not matter for the language, and that the client's choice comes before the
    // server's \"de\".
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
    // A usable Sprache decides, otherwise a usable ServerSprache, otherwise German. In the last
    // case the server's xx does not matter, because the client's en is asked first.
    for (const Case& c : cases) {
        kvntest::TempDir dir;
        dir.Write("kvnclient.ini", c.ini);
        EXPECT_EQ(kvn::EffectiveLanguage(kvn::LoadClientSettings(dir.File("kvnclient.ini"))), c.language)
            << c.ini;
    }
}

TEST(ClientSettings, FirstPortOutsideTheRangeBecomesTheDefaultAndIsWrittenBack) {
    // Below the range, above 65535, negative, not a number and empty.
    for (const char* value : {"0", "70000", "-1", "abc", ""}) {
        kvntest::TempDir dir;
        dir.Write("kvnclient.ini", std::string("[Server]\nFirstPort=") + value + "\n[Mine]\nkeep=1\n");
        kvn::TClientSettings s = kvn::LoadClientSettings(dir.File("kvnclient.ini"));
        EXPECT_EQ(s.FirstPort, 8443) << value;
        s.ServerUrl = "ws://host/kvn-tech";
        s.UserName = "anna";
        // Corrects FirstPort where it stands, adds the new keys at the end of [Server] and leaves
        // the foreign section [Mine] as it was.
        kvn::SaveLoginSettings(dir.File("kvnclient.ini"), s);
        EXPECT_EQ(dir.Read("kvnclient.ini"),
                  "[Server]\nFirstPort=8443\nUrl=ws://host/kvn-tech\nUser=anna\n[Mine]\nkeep=1\n");
    }
}

// A line of the file is split at its first \"=\", so an address containing one could not be found
// again as a key. Writing and reading both go through the same replacement.
TEST(ClientSettings, KnownServerKeysUseUnderscoreForEquals) {
    kvntest::TempDir dir;
    const std::string ini = dir.File("kvnclient.ini");
    const std::string key(64, 'f');
    const std::string url = "wss://kvn.example.net:8443/kvn-tech?a=b";
    EXPECT_EQ(kvn::KnownKey(url), "wss://kvn.example.net:8443/kvn-tech?a_b");
    // The file does not exist yet: reading gives an empty text, and the write after it creates the
    // file.
    EXPECT_EQ(kvn::ReadKnownServerKey(ini, url), "");
    kvn::WriteKnownServerKey(ini, url, key);
    EXPECT_EQ(dir.Read("kvnclient.ini"), "[Known]\nwss://kvn.example.net:8443/kvn-tech?a_b=" + key + "\n");
    EXPECT_EQ(kvn::ReadKnownServerKey(ini, url), key);
    // Follows from the replacement: the address with \"_\" leads to the same entry as the one with
    // \"=\".
    EXPECT_EQ(kvn::ReadKnownServerKey(ini, "wss://kvn.example.net:8443/kvn-tech?a_b"), key);
    EXPECT_EQ(kvn::ReadKnownServerKey(ini, "wss://other/kvn-tech"), "");
}

TEST(ClientSettings, WriteFailureIsIgnored) {
    kvntest::TempDir dir;
    const std::string ini = dir.File("missing-folder/kvnclient.ini");
    // The folder is missing, so nothing can be written. The call must still return normally,
    // without an exception that would end the test.
    kvn::WriteKnownServerKey(ini, "ws://a", std::string(64, '0'));
    EXPECT_FALSE(fs::exists(ini));
}

}  // namespace
