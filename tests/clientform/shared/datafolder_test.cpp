#include "clientform/shared/datafolder.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <algorithm>
#include <filesystem>

#include "clientform/window/frmclient.h"
#include "clientform/windowparts.h"
#include "kvnlang/kvnlang.h"
#include "platform/paths.h"
#include "support/tempdir.h"
#include "techclient/devicekey.h"

namespace {

using kvntest::Parts;

using kvn::JoinPath;
using kvntest::TempDir;

const std::string kGerman = "KVN-Client für innovaphone-Anlagen";
const std::string kEnglish = "KVN client for innovaphone systems";
const std::string kServerKey(64, 'a');

// Each test gets a data home of its own and leaves the language German.
class DataFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home.path()));
    }
    void TearDown() override {
        qputenv("XDG_DATA_HOME", oldDataHome);
        kvn::SetLanguage("de");
    }
    static void UseLanguage(const std::string& language) {
        kvn::SetLanguage(language);
        kvn::LoadTable();
    }
    // A folder under the data home holding one file that names it.
    void MakeFolder(const std::string& name) {
        std::filesystem::create_directories(home.File(name));
        home.Write(name + "/from", name);
    }
    std::string DeviceKeyIn(const std::string& folder) {
        return kvn::LoadOrMakeDeviceKey(JoinPath(folder, "zk"), kServerKey, "tom");
    }

    TempDir home;
    QByteArray oldDataHome;
};

TEST_F(DataFolderTest, TheFolderNameIsTheSameInEveryLanguage) {
    UseLanguage("de");
    const std::string german = kvn::UserDataFolder();
    const std::string key = DeviceKeyIn(german);
    UseLanguage("en");
    EXPECT_EQ(kvn::UserDataFolder(), german);
    EXPECT_EQ(kvn::UserDataFolder(), home.File("kvn-client"));
    EXPECT_EQ(DeviceKeyIn(kvn::UserDataFolder()), key);
}

TEST_F(DataFolderTest, ATitledFolderIsMovedOnceToTheFixedName) {
    struct Case {
        std::string language;
        std::vector<std::string> folders;  // present before the start
        std::string moved;                 // whose content the fixed folder then has
        std::vector<std::string> left;     // titled folders still there afterwards
        size_t lines;
    };
    const Case cases[] = {
        {"de", {}, "", {}, 0},
        {"de", {kGerman}, kGerman, {}, 1},
        {"en", {kGerman}, kGerman, {}, 1},
        {"de", {kEnglish}, kEnglish, {}, 1},
        {"en", {kEnglish}, kEnglish, {}, 1},
        // Both: the current language's folder was the one in use; the other stays where it is.
        {"de", {kGerman, kEnglish}, kGerman, {kEnglish}, 2},
        {"en", {kGerman, kEnglish}, kEnglish, {kGerman}, 2},
        // Already adopted: nothing moves, whatever else lies there.
        {"de", {"kvn-client", kGerman}, "kvn-client", {kGerman}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language + " with " + std::to_string(c.folders.size()) + " folders");
        std::filesystem::remove_all(home.path());
        std::filesystem::create_directories(home.path());
        for (const std::string& folder : c.folders) MakeFolder(folder);
        UseLanguage(c.language);
        EXPECT_EQ(kvn::AdoptTitledDataFolder().size(), c.lines);
        EXPECT_EQ(home.Read("kvn-client/from"), c.moved);
        for (const std::string& title : {kGerman, kEnglish}) {
            const bool kept = std::find(c.left.begin(), c.left.end(), title) != c.left.end();
            EXPECT_EQ(std::filesystem::exists(home.File(title)), kept) << title;
        }
        EXPECT_TRUE(kvn::AdoptTitledDataFolder().empty());  // once
    }
}

TEST_F(DataFolderTest, AKeyMadeInGermanIsStillThisPcsKeyAfterTheSwitchToEnglish) {
    // The German client of an earlier version kept its key under the German title.
    UseLanguage("de");
    const std::string key = DeviceKeyIn(home.File(kGerman));
    TempDir program;
    program.Write("kvnclient.ini", "[Client]\nSprache=en\n");
    kvn::TfrmClient form(program.path(), kvn::TfrmClient::TStart::NoLogin);
    EXPECT_TRUE(kvn::IsEnglish());
    const std::string log = Parts(form).memLog->toPlainText().toStdString();
    EXPECT_NE(log.find("Data folder " + home.File(kGerman) + " moved to " + home.File("kvn-client") + "."),
              std::string::npos)
        << log;
    EXPECT_EQ(DeviceKeyIn(kvn::UserDataFolder()), key);
}

}  // namespace
