/*
 * Tests the INI reader and writer on real files in a temporary folder. A TIniFile loads its text
 * on construction, changes are made in memory, and Save writes them to disk. The tests therefore
 * look at Text() for the state in memory, and at the file or a second TIniFile for what was saved.
 * Untouched lines have to survive byte for byte.
 */
#include "platform/inifile.h"

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace {

using kvn::TIniFile;

TEST(IniFile, ReadsValuesCaseInsensitivelyWithDefaults) {
    kvntest::TempDir dir;
    dir.Write("a.ini",
              "; comment\n[Server]\nUrl=ws://host/kvn-tech \nFirstPort = 9000\n[client]\nSprache=en\n");
    TIniFile ini(dir.File("a.ini"));
    EXPECT_EQ(ini.ReadString("server", "URL", "x"), "ws://host/kvn-tech ");  // value unchanged
    // The blanks around the equals sign in the file belong neither to the key nor to the number.
    EXPECT_EQ(ini.ReadInteger("Server", "FirstPort", 1), 9000);
    EXPECT_EQ(ini.ReadString("Client", "Sprache", ""), "en");
    EXPECT_EQ(ini.ReadString("Client", "Missing", "def"), "def");
    EXPECT_EQ(ini.ReadString("Nowhere", "Url", "def"), "def");
    EXPECT_FALSE(ini.HasKey("Server", "User"));
}

TEST(IniFile, ReadIntegerFallsBackOnNonNumbers) {
    kvntest::TempDir dir;
    // The default is used for trailing letters (a), an empty value (b) and a number too large to
    // hold (d). Blanks and a minus sign are accepted, so c gives -7.
    dir.Write("a.ini", "[S]\na=12x\nb=\nc= -7 \nd=99999999999999999999999\ne=+5\n");
    TIniFile ini(dir.File("a.ini"));
    EXPECT_EQ(ini.ReadInteger("S", "a", 1), 1);
    EXPECT_EQ(ini.ReadInteger("S", "b", 2), 2);
    EXPECT_EQ(ini.ReadInteger("S", "c", 3), -7);
    EXPECT_EQ(ini.ReadInteger("S", "d", 4), 4);
    EXPECT_EQ(ini.ReadInteger("S", "e", 5), 5);
}

TEST(IniFile, KnownServerKeysRoundTripByteForByte) {
    // Here the addresses are the keys, so capitals and characters such as ? & % _ must come back
    // unchanged and in the order written.
    const std::string keys[] = {
        "wss://kvn.example.net:8443/kvn-tech?a_b",
        "ws://10.0.0.1/kvn-tech?x_1&y_2",
        "wss://Host.Example:443/Pfad?q_%20_",
    };
    kvntest::TempDir dir;
    {
        TIniFile ini(dir.File("k.ini"));
        for (const auto& key : keys) ini.WriteString("Known", key, std::string(64, 'a'));
        ASSERT_TRUE(ini.Save());
    }
    // A second object reads the saved file, so the checks do not just see the first one's memory.
    TIniFile again(dir.File("k.ini"));
    std::vector<std::string> expected(std::begin(keys), std::end(keys));
    EXPECT_EQ(again.ReadKeys("Known"), expected);
    for (const auto& key : keys) EXPECT_EQ(again.ReadString("Known", key, ""), std::string(64, 'a'));
}

TEST(IniFile, WritingKeepsEverythingItDoesNotChange) {
    // The text has a byte order mark, CRLF endings, comments, odd spacing and a key with several
    // equals signs, all of which a rewrite could easily lose.
    const std::string original =
        "\xEF\xBB\xBF; settings by hand\r\n"
        "[Server]\r\n"
        "Url=ws://old\r\n"
        "Extra = kept as is \r\n"
        "\r\n"
        "[Custom]\r\n"
        "weird key=value=with=equals\r\n"
        "# another comment\r\n";
    kvntest::TempDir dir;
    dir.Write("s.ini", original);
    TIniFile ini(dir.File("s.ini"));
    EXPECT_EQ(ini.Text(), original);

    // A name in other case finds the existing line, which keeps its spelling "Url". The new key
    // User goes after the section's last entry and before the blank line. The missing section
    // Client is appended at the end behind a blank line, with the file's CRLF endings.
    ini.WriteString("server", "url", "ws://new");
    ini.WriteString("Server", "User", "anna");
    ini.WriteInteger("Client", "FirstPort", 8443);
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(dir.Read("s.ini"),
              "\xEF\xBB\xBF; settings by hand\r\n"
              "[Server]\r\n"
              "Url=ws://new\r\n"
              "Extra = kept as is \r\n"
              "User=anna\r\n"
              "\r\n"
              "[Custom]\r\n"
              "weird key=value=with=equals\r\n"
              "# another comment\r\n"
              "\r\n"
              "[Client]\r\n"
              "FirstPort=8443\r\n");
    // Only the first equals sign separates key and value.
    EXPECT_EQ(TIniFile(dir.File("s.ini")).ReadString("Custom", "weird key", ""), "value=with=equals");
}

TEST(IniFile, TextsThatWouldStartLinesOfTheirOwnAreRefused) {
    struct Case {
        const char *section, *key, *value;
    };
    // A line feed or a lone carriage return would begin a new line in the file. An equals sign in
    // a key would shift the split: "a=b" with value 1 would read back as key a with value "b=1". A
    // closing bracket would end the section name early.
    const Case cases[] = {
        {"Server", "User", "anna\n[Known]\nevil=1"},
        {"Server", "User", "anna\revil=1"},
        {"Known", "ws://h/\n[Client]\nSprache=en\nx", "ab12"},
        {"Known", "a=b", "1"},
        {"Server]\n[Known", "User", "anna"},
        {"Server]x", "User", "anna"},
    };
    kvntest::TempDir dir;
    dir.Write("n.ini", "[Server]\nUser=bert\n");
    for (const Case& c : cases) {
        TIniFile ini(dir.File("n.ini"));
        EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value)) << c.key << " " << c.value;
        EXPECT_EQ(ini.Text(), "[Server]\nUser=bert\n");
    }
    TIniFile ini(dir.File("n.ini"));
    // Without a line break, brackets and equals signs are harmless inside a value.
    EXPECT_TRUE(ini.WriteString("Server", "User", "anna [Known] evil=1"));
    EXPECT_EQ(ini.Text(), "[Server]\nUser=anna [Known] evil=1\n");
}

TEST(IniFile, DeleteKeyAndDuplicateKeys) {
    kvntest::TempDir dir;
    dir.Write("d.ini", "[S]\na=1\na=2\nb=3\n");
    TIniFile ini(dir.File("d.ini"));
    EXPECT_EQ(ini.ReadString("S", "a", ""), "1");  // the first one counts
    ini.DeleteKey("S", "b");
    // Deleting a key that does not exist changes nothing.
    ini.DeleteKey("S", "missing");
    EXPECT_EQ(ini.Text(), "[S]\na=1\na=2\n");
}

TEST(IniFile, SaveFailureLeavesNoFileAndReportsFalse) {
    kvntest::TempDir dir;
    TIniFile ini(dir.File("no-such-folder/kvnclient.ini"));
    // The write itself succeeds in memory; the missing folder matters only to Save, which does not
    // create it.
    ini.WriteString("Server", "Url", "ws://x");
    EXPECT_FALSE(ini.Save());
    EXPECT_EQ(ini.ReadString("Server", "Url", ""), "ws://x");  // memory keeps the value
}

}  // namespace
