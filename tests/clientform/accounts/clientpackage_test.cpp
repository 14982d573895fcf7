// The client package from the accounts grid: the ZIP's entries, bytes and permissions, the
// messages, and that nothing stays behind when writing fails.
#include <minizip/unzip.h>

#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "clientform/accounts/accountrows.h"
#include "clientform/accounts/accountsview.h"
#include "clientform/accounts/clientpackagesaver.h"
#include "clientform/loggedinform.h"
#include "clientform/update/clientupdate.h"

namespace {

namespace fs = std::filesystem;
using kvntest::Answer;
using kvntest::ModalScript;
using kvntest::TempDir;

// One ZIP entry as it is read back: its name, its unpacked bytes and the header fields the tests
// compare one by one.
struct TZipItem {
    std::string name;
    std::string data;
    unsigned mode;  // Unix permission bits
    unsigned host;  // of "version made by": 3 is Unix
    unsigned method;
    // True only when the entry was read to its end and closing it found the checksum right; an
    // entry that does not open keeps false.
    bool crcOk;
};

// Every entry of the ZIP at path, in order, through minizip's reader.
std::vector<TZipItem> ReadZip(const std::string& path) {
    std::vector<TZipItem> items;
    unzFile zip = unzOpen64(path.c_str());
    // A ZIP that cannot be opened gives an empty list, so the caller notices it when comparing
    // names or the number of entries.
    if (zip == nullptr) return items;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        // One byte less than the buffer is offered to minizip, so the zeroed last byte ends the
        // name even when it fills the rest.
        char name[512] = {};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0);
        // The upper 16 bits of the external attributes hold the Unix mode, and 07777 cuts off the
        // file type: 0100755 becomes 0755. The host is the upper byte of its field, so 0x031E
        // gives 3.
        TZipItem item{name,
                      {},
                      static_cast<unsigned>(info.external_fa >> 16) & 07777,
                      static_cast<unsigned>(info.version >> 8),
                      static_cast<unsigned>(info.compression_method),
                      false};
        if (unzOpenCurrentFile(zip) == UNZ_OK) {
            char buffer[65536];
            // Stays outside the loop because its last value is needed afterwards: 0 means the end
            // of the entry, a negative number a read error.
            int n;
            while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) item.data.append(buffer, n);
            // minizip reports a wrong checksum only on closing, and only once the whole entry was
            // read, so both conditions are needed.
            item.crcOk = n == 0 && unzCloseCurrentFile(zip) == UNZ_OK;
        }
        items.push_back(std::move(item));
    }
    unzClose(zip);
    return items;
}

// Logs a client in against a test server, shows the accounts page with a technician named tom and
// puts a made-up program into a folder of its own. Tests set target, click the package action
// through SavePackageOfTom and then examine the ZIP, the recorded dialog texts and the temporary
// folder.
class ClientPackageTest : public kvntest::DemoFormTest {
  protected:
    void SetUp() override {
        DemoFormTest::SetUp();
        const char* tmp = std::getenv("TMPDIR");
        // Copied into a string because the pointer from getenv may no longer be valid after the
        // setenv below.
        oldTmp_ = tmp ? std::optional<std::string>(tmp) : std::nullopt;
        // Temporary files that follow TMPDIR now land in a folder nothing else uses, which is what
        // lets TempIsEmpty find leftovers.
        setenv("TMPDIR", temp.path().c_str(), 1);
        LogIn();
        server.Account("tom", "Geheim-Tom-1", "tech");
        ShowPage(Parts(*form).tsAccount);
        // The new account reaches the grid some time after it was created on the server, so the
        // tests may only start once its row is there.
        ASSERT_TRUE(TickUntil([this] { return Row("tom") >= 0; }));
        // The literal is split after \x7f because a hex escape takes in all hex digits that
        // follow, and the E of ELF is one. With 70000 more bytes the program is larger than the
        // 65536-byte buffer in ReadZip, so reading it back takes more than one pass.
        program.Write("kvnclient", std::string("\x7f"
                                               "ELF stands in for the program\n") +
                                       std::string(70000, 'x'));
        // Set explicitly, so the 0755 expected in the package does not depend on the umask the
        // tests run under.
        fs::permissions(program.File("kvnclient"), fs::perms(0755), fs::perm_options::replace);
        // Makes the package start from the made-up program instead of the running test binary.
        // Tests that need another location replace this hook.
        form->Areas().Update().Hooks.ExecutablePath = [this] { return program.File("kvnclient"); };
        // Takes the place of the save dialog: it records what the user would have seen and answers
        // with target. The member is read when the question comes, so a test can set it after
        // SetUp; an empty answer counts as cancelling.
        form->SavePathAsker = [this](const QString& caption, const QString& filter, const QString& proposed) {
            asked << caption << filter << proposed;
            return QString::fromStdString(target);
        };
    }
    // The environment belongs to the whole process, so the former TMPDIR must come back for later
    // tests. A variable that was not set before is removed, not left behind empty.
    void TearDown() override {
        DemoFormTest::TearDown();
        if (oldTmp_)
            setenv("TMPDIR", oldTmp_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    kvn::TKvnGrid& Grid() { return *form->Areas().AccountsView().grid; }
    // Gives the position among the data rows, counted from 0, or -1 while the name is not in the
    // grid.
    int Row(const std::string& name) {
        for (int i = 0; i < Grid().RowCount(); ++i)
            if (Grid().Rows()[static_cast<size_t>(i)][kvn::ucName] == name) return i;
        return -1;
    }
    // Clicks the package action of tom's row and answers the box that follows.
    void SavePackageOfTom(QString& caption, QString& text) {
        // The answer has to be queued before the click, because the box it is meant for opens as a
        // result of that click.
        modals.Add(Answer("OK", &caption, &text));
        const int row = Row("tom");
        // A failed ASSERT leaves only this helper; the calling test runs on with whatever caption
        // and text hold by then.
        ASSERT_TRUE(Grid().ActionEnabled(row, kvn::uaClientPackage));
        // InCell counts one row more than Row does, hence row + 1. The actions are 32 pixels wide
        // and the click goes to the middle of one: an action with index 2 would be hit at 16 + 64
        // = 80.
        QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {},
                          InCell(Grid(), row + 1, kvn::ucActions, 16 + 32 * kvn::uaClientPackage));
        // Nothing left in the queue proves that the box did appear and was answered.
        ASSERT_EQ(modals.Left(), 0u);
    }
    bool TempIsEmpty() const { return fs::is_empty(temp.path()); }

    // The program with its neighbours, the place for finished ZIPs and the TMPDIR are kept apart,
    // so each can be checked for stray files by itself.
    TempDir program, out, temp;
    std::string target;
    QStringList asked;

  private:
    // Empty when TMPDIR was not set at all, which differs from being set to an empty text.
    std::optional<std::string> oldTmp_;
};

TEST_F(ClientPackageTest, TheProgramTheLibrariesBesideItAndTheSettingsFile) {
    // The login in SetUp stored the server's key in the client's own settings. Its length is
    // asserted first because the expected text below has a [Known] section, which the settings
    // file gets only with a key.
    const std::string key = kvn::ReadKnownServerKey(form->LocalSettings().IniPath, server.Url());
    ASSERT_EQ(key.size(), 64u);
    const std::string ini = "[Server]\r\nUrl=" + server.Url() +
                            "\r\nUser=tom\r\nFirstPort=8443\r\n\r\n[Known]\r\n" +
                            kvn::KnownKey(server.Url()) + "=" + key + "\r\n";
    // Two decoys: a file that is no library and a folder with a library's name. Neither may turn
    // up in the list of entries or in the count of the message.
    program.Write("notes.txt", "not a library");
    fs::create_directory(program.File("plugins.so"));  // a folder, whatever its name
    struct Case {
        const char* what;
        std::vector<std::string> libraries;
    } cases[] = {{"no library beside the program", {}}, {"one library", {"libfoo.so.1"}}};
    // The cases share one program folder and libraries stay in it, so the case without any has to
    // run first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& library : c.libraries) program.Write(library, "library " + library);
        // The count makes the names differ (paket-0.zip, paket-1.zip), so a case cannot read the
        // ZIP of the one before.
        target = out.File(std::string("paket-") + std::to_string(c.libraries.size()) + ".zip");
        asked.clear();
        QString caption, text;
        SavePackageOfTom(caption, text);
        EXPECT_EQ(asked, (QStringList{"Client-Paket für tom speichern", "ZIP-Datei (*.zip)|*.zip",
                                      "KVN-Client_tom.zip"}));
        EXPECT_EQ(caption, "Client-Paket");
        EXPECT_TRUE(text.startsWith(QString::fromStdString(
            "Gespeichert: " + target + "\r\n\r\nInhalt: KVN-Client " KVN_CLIENT_VERSION " mit " +
            std::to_string(c.libraries.size()) +
            " gemeinsamen Bibliotheken und einer kvnclient.ini für tom:\r\n    Server:  " + server.Url() +
            "\r\n    Benutzername:  tom\r\n")))
            << text.toStdString();
        EXPECT_FALSE(text.contains("Hinweis"));

        std::vector<std::string> names;
        const std::vector<TZipItem> items = ReadZip(target);
        for (const TZipItem& item : items) {
            names.push_back(item.name);
            EXPECT_EQ(item.host, 3u) << item.name;
            EXPECT_EQ(item.method, 8u) << item.name;  // deflate
            EXPECT_TRUE(item.crcOk) << item.name;
        }
        std::vector<std::string> expected{"KVN-Client/kvnclient"};
        for (const std::string& library : c.libraries) expected.push_back("KVN-Client/" + library);
        expected.push_back("KVN-Client/kvnclient.ini");
        // Asserted, not just expected, because front, back and the index i + 1 below rely on
        // exactly these entries in this order.
        ASSERT_EQ(names, expected);
        // Compared inside EXPECT_TRUE so that a difference does not print some 70000 bytes.
        EXPECT_TRUE(items.front().data == program.Read("kvnclient"));
        EXPECT_EQ(items.front().mode, 0755u);
        for (size_t i = 0; i < c.libraries.size(); ++i) {
            EXPECT_EQ(items[i + 1].data, "library " + c.libraries[i]);
            EXPECT_EQ(items[i + 1].mode, 0644u);
        }
        EXPECT_EQ(items.back().data, ini);
        // The password stays out, in the package and in what the settings file says.
        EXPECT_EQ(out.Read(fs::path(target).filename().string()).find("Passwort-1"), std::string::npos);
        // Looks in the unpacked settings for the beginning of the password SetUp gave to tom.
        EXPECT_EQ(items.back().data.find("Geheim"), std::string::npos);
        EXPECT_TRUE(TempIsEmpty());
    }
}

// From a client the package manager installed, the program goes in without its neighbours: the
// system's program folder holds other programs, and the libraries come from the system.
TEST_F(ClientPackageTest, FromAPackagedInstallOnlyTheProgramAndItsSettings) {
    for (const std::string folder : {"usr/bin", "usr/share/kvn-client"})
        fs::create_directories(program.File(folder));
    // Renaming keeps the permissions from SetUp, so 0755 can still be expected at the end.
    fs::rename(program.File("kvnclient"), program.File("usr/bin/kvnclient"));
    // Has a name that would be packed if it lay beside a program outside a packaged install, as
    // libfoo.so.1 is in the test above.
    program.Write("usr/bin/libneighbour.so.1", "another program's library");
    // This empty file lies under usr/share, reached from the program's folder by going up one
    // level, and not beside the program itself.
    program.Write("usr/share/kvn-client/packaged", "");
    form->Areas().Update().Hooks.ExecutablePath = [this] { return program.File("usr/bin/kvnclient"); };
    target = out.File("paket.zip");
    QString caption, text;
    SavePackageOfTom(caption, text);
    EXPECT_TRUE(text.contains("mit 0 gemeinsamen Bibliotheken")) << text.toStdString();
    const std::vector<TZipItem> items = ReadZip(target);
    // Exactly two entries: a packed neighbour would be the third.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "KVN-Client/kvnclient");
    EXPECT_TRUE(items[0].data == program.Read("usr/bin/kvnclient"));
    EXPECT_EQ(items[0].mode, 0755u);
    EXPECT_EQ(items[1].name, "KVN-Client/kvnclient.ini");
}

// Each case breaks one end of the job, first the place to write to, then the program to read. The
// message must name the path that failed, and neither the target nor the temporary folder may keep
// a file.
TEST_F(ClientPackageTest, AFailureSaysWhyAndLeavesNothingBehind) {
    struct Case {
        const char* what;
        std::string target, exe, error;
    } cases[] = {
        {"folder missing", out.File("fehlt/paket.zip"), program.File("kvnclient"),
         out.File("fehlt/paket.zip") + ": No such file or directory"},
        {"program unreadable", out.File("paket.zip"), program.File("weg"),
         program.File("weg") + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target = c.target;
        // The reference to c stays valid because the cases array lives until the test ends.
        form->Areas().Update().Hooks.ExecutablePath = [&c] { return c.exe; };
        QString caption, text;
        SavePackageOfTom(caption, text);
        EXPECT_EQ(caption, "Client-Paket");
        EXPECT_EQ(text.toStdString(), "Das Paket ließ sich nicht schreiben: " + c.error);
        EXPECT_FALSE(fs::exists(c.target));
        EXPECT_TRUE(TempIsEmpty());
    }
    // Cancelling the save dialog writes nothing and says nothing.
    target.clear();
    // The queued answer would close a box that should not come, so the test cannot hang on it; one
    // answer left over proves there was none.
    ModalScript unexpected{Answer("OK")};
    // Called directly, because SavePackageOfTom insists on a box being answered.
    form->Areas().ClientPackages().SaveClientPackage("tom");
    // Gives a box that opens with a delay the time to show up.
    QTest::qWait(100);
    EXPECT_EQ(unexpected.Left(), 1u);
    // Covers the failed cases above as well, since they worked with the same folder.
    EXPECT_TRUE(fs::is_empty(out.path()));
}

}  // namespace
