// The self-update after a login, against kvn-devserver's client folder, installing into a
// temporary program folder with its own executable path and restart.
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "clientform/loggedinform.h"
#include "clientform/shared/localsettings.h"
#include "clientform/update/clientupdate.h"
#include "clientform/window/progressbanner.h"
#include "kvncryptb/digest.h"
#include "kvncryptb/ed25519.h"
#include "kvnupdate/clientfolder.h"

namespace {

namespace fs = std::filesystem;
using kvntest::Answer;
using nlohmann::json;

// Every entry of a folder: a file by its bytes and mode, a folder as such.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    // Looks at the top level only, keyed by bare file name, so two snapshots of one folder can be
    // compared as a whole. An added, missing, changed or re-moded file each makes them differ.
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // A folder counts by its presence alone; what lies in it does not show in the snapshot.
        if (e.is_directory()) {
            entries[name] = "<folder>";
            continue;
        }
        std::ifstream in(e.path(), std::ios::binary);
        // The extra parentheses round the first iterator keep this line from being parsed as a
        // function declaration.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The mode is printed in decimal: 0644 gives "gleich mode 420" for a file holding
        // "gleich". Mode() has to build the same suffix, or no expected map would match.
        entries[name] = bytes + " mode " + std::to_string(static_cast<int>(e.status().permissions()) & 0777);
    }
    return entries;
}

// The stream is a temporary, so the file is closed at the end of the first statement, before its
// mode is set. Replacing the mode makes the result independent of the umask. The parent folder
// must exist.
void WriteFile(const std::string& path, const std::string& bytes, fs::perms mode = fs::perms(0644)) {
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, mode, fs::perm_options::replace);
}

// The suffix Snapshot() puts behind a file's bytes: 0750 becomes " mode 488". Both mask with 0777
// and print in decimal; change them together.
std::string Mode(fs::perms mode) {
    return " mode " + std::to_string(static_cast<int>(mode) & 0777);
}

// A main executable of the offered build: its version marker and padding to a size.
std::string MainBuild(const std::string& version, size_t size = 4000) {
    // The marker comes first and the rest is filled with 'n'. A size below the marker's length
    // would cut the version off.
    std::string bytes = "ELF neu KVN-CLIENT-VERSION:" + version + "; ";
    bytes.resize(size, 'n');
    return bytes;
}

// Signs the update kvn-devserver offers from dir as kvn-sign does, whatever its shape.
void SignFolder(const std::string& dir, const std::string& privateKey) {
    // The signature covers the folder as it is at this moment, so every offered file must be in
    // place before the call. An ASSERT that fails here leaves only this helper; the calling test
    // goes on.
    kvn::TUpdateOffer offer;
    ASSERT_TRUE(kvn::OfferOfFiles(kvn::ListOfferedFiles(dir, {}), offer));
    WriteFile(dir + "/kvnclient.sig",
              kvn::SignatureFileText(kvn::Ed25519SignHex(privateKey, kvn::SignedOfferText(offer))));
}

// Offer() must come before a login, because the login is what reads the offer. FreshUpdate() needs
// the form that the login creates. Check() then runs the update with its boxes answered by script,
// and the hooks record a start or quit instead of doing it.
class ClientUpdateTest : public kvntest::DemoFormTest {
  protected:
    // Adds or overwrites files and removes none, so tests that loop over cases empty ClientDir()
    // first.
    void Offer(const std::map<std::string, std::string>& files) {
        fs::create_directories(ClientDir());
        for (const auto& [name, bytes] : files) WriteFile(ClientDir() + "/" + name, bytes);
    }
    std::string ClientDir() { return server.DataDir() + "/client"; }
    // Logs in and points the update at the program folder.
    void LogInWithProgram() {
        LogIn();
        FreshUpdate();
    }
    // A login of its own, which reads the offer again.
    void LogInAgain() {
        // Works on the form's client directly, without the login dialog, and leaves the update
        // object alone. What that object remembers, such as a "Nein" or a refusal already logged,
        // thus outlives this login unless FreshUpdate() follows.
        std::string key, error;
        form->Client().Disconnect();
        ASSERT_TRUE(form->Client().Connect(server.Url(), key, error)) << error;
        ASSERT_TRUE(form->Client().Login("anna", "Passwort-1", error)) << error;
    }
    // An update as at program start (nothing offered yet in this run), on the window's client
    // and the settings it read.
    void FreshUpdate() {
        // Copies what the form read from its ini file, so a PublisherKey given to LogIn() reaches
        // the new update object.
        settings.IniPath = form->LocalSettings().IniPath;
        settings.Values = form->LocalSettings().Values;
        // Replacing the object drops what the last one remembered, so a case in a loop can be
        // asked about 2.10.0 again after an earlier answer. Its hooks are gone too and are set
        // anew below; a test that wants another hook must set it after this call.
        update = std::make_unique<kvn::TClientUpdate>(form->Client(), *form, settings);
        kvn::TClientUpdate::THooks& hooks = update->Hooks;
        hooks.ExecutablePath = [this] { return program.File("kvnclient"); };
        // startError is read when the hook runs, not when it is set, so a test may fill it after
        // FreshUpdate(). Empty means the start succeeded; either way the attempt is recorded.
        hooks.Start = [this](const std::string& exe, const std::string& dir, std::string& error) {
            started.push_back(exe + " in " + dir);
            error = startError;
            return startError.empty();
        };
        // Only counts, since really quitting would end the test program.
        hooks.Quit = [this] { ++quits; };
    }
    // Runs the check; the texts of the boxes it showed, each answered by the next answer.
    QStringList Check(const QStringList& answers) {
        QStringList texts;
        texts.reserve(answers.size());
        // All strings exist before the first address is taken. Appending while the script already
        // holds &texts[i] could move the elements and leave it a dangling pointer.
        for (int i = 0; i < answers.size(); ++i) texts.push_back(QString());
        for (int i = 0; i < answers.size(); ++i) modals.Add(Answer(answers[i], nullptr, &texts[i]));
        // Returns once the boxes are closed, so the texts are filled from here on. An empty answer
        // list means that no box is expected.
        update->Check();
        EXPECT_EQ(modals.Left(), 0u) << "a box expected by the test did not come";
        return texts;
    }

    // Declared before update and so destroyed after it, as update is built from these settings.
    kvn::TLocalSettings settings;
    std::unique_ptr<kvn::TClientUpdate> update;
    kvntest::TempDir program;
    // One entry per attempted start, in the form "<executable> in <folder>".
    std::vector<std::string> started;
    // The error the next start is to fail with; empty lets it succeed.
    std::string startError;
    int quits = 0;
};

TEST_F(ClientUpdateTest, OfferRules) {
    Offer({{"kvnclient", MainBuild("2.10.0")}});
    LogInWithProgram();
    // Nothing but the marker inside the main file names a version here, so this also shows that
    // the server found it there.
    ASSERT_EQ(form->Client().ClientUpdateOffer().version, "2.10.0");
    const QStringList texts = Check({"Nein"});
    EXPECT_EQ(
        texts[0].toStdString(),
        "Auf dem KVN-Server liegt eine neuere Fassung des KVN-Clients bereit.\r\n\r\nInstalliert:  "
        " " KVN_CLIENT_VERSION
        "\r\nNeu:              2.10.0\r\n\r\nJetzt aktualisieren? Der Client startet danach neu.\r\n\r\n"
        "Achtung: Diese Fassung ist nicht vom Herausgeber signiert. Nur mit „Ja“ bestätigen, wenn sie "
        "sicher aus eurer eigenen Quelle stammt.");
    // The offered version stays readable after it was declined.
    EXPECT_EQ(update->OfferedVersion(), "2.10.0");
    Check({});  // "Nein" holds for this run

    // Not newer than the running version: nothing; a newer one after the next login: offered.
    const struct {
        // The same update object serves all three passes, so the "Nein" to 2.10.0 is still in
        // force. That 2.11.0 is asked about all the same shows that the answer holds for one
        // version, not for updates as such.
        std::string version;
        bool offered;
    } cases[] = {{"2.4.3", false}, {KVN_CLIENT_VERSION, false}, {"2.11.0", true}};
    for (const auto& c : cases) {
        // Changes only the version the server names; the main file in its folder still carries the
        // 2.10.0 marker.
        server.Control({{"cmd", "offer-version"}, {"ver", c.version}});
        LogInAgain();
        ASSERT_EQ(form->Client().ClientUpdateOffer().version, c.version);
        Check(c.offered ? QStringList{"Nein"} : QStringList{});
    }
    EXPECT_EQ(update->OfferedVersion(), "2.11.0");
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(quits, 0);
}

// Without a trusted key the technician alone decides: the question says so and "Nein" is its
// default; a valid signature changes nothing then.
TEST_F(ClientUpdateTest, WithoutATrustedKeyTheQuestionWarnsAndDefaultsToNo) {
    Offer({{"kvnclient", MainBuild("2.10.0")}});
    // The key is made on the spot and appears in no settings, so the client has nothing to check
    // the signature against.
    SignFolder(ClientDir(), kvn::Ed25519NewPrivateHex());
    LogInWithProgram();
    QString text, defaultButton;
    // Written out instead of using Answer(), because the default button has to be read while the
    // box is still open. Without a default button the string stays empty and the comparison below
    // fails.
    modals.Add([&](QWidget* w) {
        auto* box = static_cast<QMessageBox*>(w);
        text = box->text();
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        kvntest::ClickButton(box, "Nein");
    });
    update->Check();
    EXPECT_TRUE(text.contains("nicht vom Herausgeber signiert")) << text.toStdString();
    EXPECT_EQ(defaultButton.toStdString(), "Nein");
    EXPECT_TRUE(started.empty());
}

TEST_F(ClientUpdateTest, SwapCasesLeaveTheFolderAsExpected) {
    const std::string oldMain = "ELF alt", newMain = MainBuild("2.10.0");
    // Differs from the 0644 of the other files, so the expected maps show where a mode comes from:
    // a replaced file keeps the mode of its predecessor, while plugin.so, which had none, gets the
    // 0750 of the main executable.
    const fs::perms exeMode = fs::perms(0750);
    // In the first case daten.txt is the same on both sides, so it gets no .alt, while the two
    // changed files leave their old bytes there. In "Total 0" the file on disk is already the
    // offered one, so no file changes and only the restart remains. In the fourth a folder
    // occupies the name kvnclient.alt; whatever was swapped by then must be back afterwards.
    struct Case {
        const char* what;
        std::map<std::string, std::string> installed;  // before; "<folder>" makes a non-empty folder
        std::map<std::string, std::string> offered;
        // Null where the server is to behave normally; the loop then sends no command.
        json fault;                                   // for the next download
        // Lists the whole folder, so a leftover temporary file would fail the case too.
        std::map<std::string, std::string> expected;  // afterwards; empty: as before
        std::string error;                            // the message, empty on success
    } cases[] = {
        {"only changed files fetched",
         {{"kvnclient", oldMain}, {"lib.so", "lib alt"}, {"daten.txt", "gleich"}},
         {{"kvnclient", newMain}, {"lib.so", "lib neu"}, {"daten.txt", "gleich"}},
         nullptr,
         {{"kvnclient", newMain + Mode(exeMode)},
          {"kvnclient.alt", oldMain + Mode(exeMode)},
          {"lib.so", "lib neu" + Mode(fs::perms(0644))},
          {"lib.so.alt", "lib alt" + Mode(fs::perms(0644))},
          {"daten.txt", "gleich" + Mode(fs::perms(0644))}},
         ""},
        {"missing local file and a stale .alt",
         {{"kvnclient", oldMain}, {"kvnclient.alt", "ganz alt"}},
         {{"kvnclient", newMain}, {"plugin.so", "plugin"}},
         nullptr,
         {{"kvnclient", newMain + Mode(exeMode)},
          {"kvnclient.alt", oldMain + Mode(exeMode)},
          {"plugin.so", "plugin" + Mode(exeMode)}},
         ""},
        {"Total 0: the same executable restarts",
         {{"kvnclient", newMain}},
         {{"kvnclient", newMain}},
         nullptr,
         {{"kvnclient", newMain + Mode(exeMode)}},
         ""},
        {"second of three cannot be moved aside",
         {{"kvnclient", oldMain}, {"kvnclient.alt", "<folder>"}, {"daten.txt", "alt"}, {"lib.so", "lib alt"}},
         {{"kvnclient", newMain}, {"daten.txt", "neu"}, {"lib.so", "lib neu"}},
         nullptr,
         {},
         "Die Aktualisierung ist nicht gelungen:\r\n\r\nDie Datei kvnclient lässt sich nicht "
         "ersetzen.\r\n\r\nDer "
         "Client läuft unverändert weiter."},
        {"download failure",
         {{"kvnclient", oldMain}, {"lib.so", "lib alt"}},
         {{"kvnclient", newMain}, {"lib.so", "lib neu"}},
         {{"cmd", "download-fault"}, {"kind", "checksum"}},
         {},
         "Die Aktualisierung ist nicht gelungen:\r\n\r\nDie Pruefsumme von kvnclient stimmt "
         "nicht.\r\n\r\nDer Client "
         "läuft unverändert weiter. Liegt er in einem Ordner ohne Schreibrecht (z. B. unter „Programme“), "
         "bitte in "
         "einen eigenen Ordner legen oder einmal als Administrator starten."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(ClientDir());
        // Empties the program folder but keeps the folder itself, whose path the hooks and the
        // TempDir go on using.
        for (const fs::directory_entry& e : fs::directory_iterator(program.path())) fs::remove_all(e.path());
        for (const auto& [name, bytes] : c.installed) {
            if (bytes == "<folder>") {
                fs::create_directories(program.File(name));
                // The file inside matters: an empty folder could be deleted like a file, and the
                // name would be free again.
                program.Write(name + "/inhalt", "x");
            } else {
                WriteFile(program.File(name), bytes, name == "kvnclient" ? exeMode : fs::perms(0644));
            }
        }
        Offer(c.offered);
        started.clear();
        quits = 0;
        // The first case opens the form; later ones reuse it and only log in anew. That is needed
        // after a success in any case, since the update logs the client out.
        if (!form)
            LogIn();
        else
            LogInAgain();
        FreshUpdate();
        // Set after the login and right before the check, so that it meets the update's own
        // download.
        if (!c.fault.is_null()) server.Control(c.fault);
        const auto before = Snapshot(program.path());
        // "Ja" answers the question; on failure a second box with the error follows, whose text is
        // texts[1].
        const QStringList texts = Check(c.error.empty() ? QStringList{"Ja"} : QStringList{"Ja", "OK"});
        if (c.error.empty()) {
            EXPECT_EQ(Snapshot(program.path()), c.expected);
            EXPECT_EQ(started, std::vector<std::string>{program.File("kvnclient") + " in " + program.path()});
            EXPECT_EQ(quits, 1);
            EXPECT_FALSE(form->Client().LoggedIn());  // ports and connection are given up first
        } else {
            EXPECT_EQ(texts[1].toStdString(), c.error);
            EXPECT_EQ(Snapshot(program.path()), before);
            EXPECT_TRUE(started.empty());
            EXPECT_EQ(quits, 0);
            // A failed update must leave the client usable: still logged in, not restarted, not
            // closed.
            EXPECT_TRUE(form->Client().LoggedIn());
        }
    }
}

// With a trusted publisher key only an offer the publisher signed is offered and installed; any
// other leaves a log line and the installed client byte for byte as it was.
TEST_F(ClientUpdateTest, OnlyTheOfferThePublisherSignedIsInstalled) {
    const std::string publisher = kvn::Ed25519NewPrivateHex(), stranger = kvn::Ed25519NewPrivateHex();
    const std::string newMain = MainBuild("2.10.0");
    // Four entries of 64 MiB make the 256 MiB of the expected message. The files exist nowhere;
    // the sizes the server states are enough for the refusal.
    json big = json::array();
    for (const char* name : {"gross1", "gross2", "gross3", "gross4"})
        big.push_back({{"name", name}, {"size", 64 * 1024 * 1024}, {"sha", std::string(64, 'b')}});
    // The same text for a foreign key and for altered contents: in both cases the check only finds
    // that signature, key and offer do not fit together.
    const std::string badSignature =
        "Die Signatur passt nicht zu den angebotenen Dateien oder stammt nicht vom "
        "Herausgeber.";
    struct Case {
        const char* what;
        // What happens here is covered by the signature; what tamper does is not. That is the
        // difference between an offer that is wrong although signed and one altered afterwards.
        std::function<void()> prepare;  // after the offer and before its signature
        std::string signer;             // empty: no kvnclient.sig
        std::function<void()> tamper;   // after signing
        // Compared with the whole log, so a second line would fail the case as well.
        std::string log;                // empty: installed
    } cases[] = {
        {"unsigned", [] {}, "", [] {},
         "Aktualisierung auf 2.10.0 nicht angeboten: kvnclient.sig fehlt – die Fassung ist nicht vom "
         "Herausgeber signiert."},
        {"another key", [] {}, stranger, [] {}, "Aktualisierung auf 2.10.0 nicht angeboten: " + badSignature},
        {"a file changed after signing", [] {}, publisher,
         [this] { WriteFile(ClientDir() + "/lib.so", "lib von woanders"); },
         "Aktualisierung auf 2.10.0 nicht angeboten: " + badSignature},
        {"another version", [] {}, publisher,
         [this] {
             // The files stay untouched, yet the signature no longer fits, because the signed text
             // includes the version. The log names the version as now offered, 2.11.0.
             server.Control({{"cmd", "offer-version"}, {"ver", "2.11.0"}});
         },
         "Aktualisierung auf 2.11.0 nicht angeboten: " + badSignature},
        {"another main file", [] {}, publisher,
         [this] {
             // Which file is the main one is signed too; otherwise the server could have another
             // signed file started.
             server.Control({{"cmd", "offer-main"}, {"main", "lib.so"}});
         },
         "Aktualisierung auf 2.10.0 nicht angeboten: " + badSignature},
        {"a name twice", [] {}, publisher,
         [&] {
             // Differs from kvnclient in letter case alone and still counts as the same name. The
             // entry is added after signing, but the log names the duplicate and not the
             // signature, so this check comes first.
             server.Control({{"cmd", "offer-add"},
                             {"files", json::array({{{"name", "KVNclient"},
                                                     {"size", newMain.size()},
                                                     {"sha", kvn::Sha256Hex(newMain)}}})}});
         },
         "Aktualisierung auf 2.10.0 nicht angeboten: Das Angebot nennt eine Datei zweimal: kvnclient"},
        {"too many files, signed",
         [this] {
             // With kvnclient, lib.so and kvnclient.sig the folder then holds 63 + 3 = 66 files,
             // the number in the message. Made before signing, so the signature fits and only the
             // count speaks against the offer.
             for (int i = 0; i < 63; ++i) WriteFile(ClientDir() + "/teil" + std::to_string(i), "x");
         },
         publisher, [] {},
         "Aktualisierung auf 2.10.0 nicht angeboten: Das Angebot umfasst mehr Dateien, als ein Client hat: "
         "66"},
        {"too large", [] {}, publisher,
         [&] {
             // Also added after signing; the size is reported before the signature is judged.
             server.Control({{"cmd", "offer-add"}, {"files", big}});
         },
         "Aktualisierung auf 2.10.0 nicht angeboten: Das Angebot ist größer, als ein Client sein kann: 256 "
         "MiB"},
        {"signed by the publisher", [] {}, publisher, [] {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(ClientDir());
        for (const fs::directory_entry& e : fs::directory_iterator(program.path())) fs::remove_all(e.path());
        WriteFile(program.File("kvnclient"), "ELF alt", fs::perms(0750));
        WriteFile(program.File("lib.so"), "lib alt");
        Offer({{"kvnclient", newMain}, {"lib.so", "lib neu"}});
        c.prepare();
        // The order is fixed: files, prepare, signature, tamper, then the login that reads the
        // result.
        if (!c.signer.empty()) SignFolder(ClientDir(), c.signer);
        c.tamper();
        started.clear();
        quits = 0;
        // The publisher's key goes into the ini file once, at the first login. Later cases get it
        // through the settings that FreshUpdate() copies from the form.
        if (!form)
            LogIn("[Update]\nPublisherKey=" + kvn::Ed25519PublicHex(publisher) + "\n");
        else
            LogInAgain();
        FreshUpdate();
        // Removes the lines of the login, so that only those of the check are compared.
        Parts(*form).memLog->clear();
        const auto before = Snapshot(program.path());
        // A refused offer shows no box at all; its log line is the only sign.
        Check(c.log.empty() ? QStringList{"Ja"} : QStringList{});
        if (c.log.empty()) {
            EXPECT_EQ(Snapshot(program.path())["kvnclient"], newMain + Mode(fs::perms(0750)));
            EXPECT_EQ(quits, 1);
        } else {
            EXPECT_EQ(Parts(*form).memLog->toPlainText().toStdString(), c.log);
            EXPECT_EQ(Snapshot(program.path()), before);
            EXPECT_TRUE(started.empty());
        }
        // These overrides live in the server, not in its folder, so emptying ClientDir() would not
        // undo them. The case after "another version", for example, expects 2.10.0 again.
        server.Control({{"cmd", "offer-version"}, {"ver", ""}});
        server.Control({{"cmd", "offer-main"}, {"main", ""}});
        server.Control({{"cmd", "offer-add"}, {"files", json::array()}});
    }
}

// A refusal holds for that offer only: once the publisher's signature lies beside the same
// version, the next login asks.
TEST_F(ClientUpdateTest, ARefusedOfferIsLookedAtAgainOnceItIsSigned) {
    const std::string publisher = kvn::Ed25519NewPrivateHex();
    Offer({{"kvnclient", MainBuild("2.10.0")}});
    LogIn("[Update]\nPublisherKey=" + kvn::Ed25519PublicHex(publisher) + "\n");
    FreshUpdate();
    WriteFile(program.File("kvnclient"), "ELF alt", fs::perms(0750));
    Parts(*form).memLog->clear();
    // Refused without a box, since the key is set but kvnclient.sig is missing.
    Check({});
    EXPECT_TRUE(Parts(*form).memLog->toPlainText().startsWith("Aktualisierung auf 2.10.0 nicht angeboten: "));
    Parts(*form).memLog->clear();
    // No FreshUpdate() here: the same object must recognise the offer it has already refused and
    // stay silent.
    LogInAgain();
    Check({});  // the same offer: said once
    EXPECT_EQ(Parts(*form).memLog->toPlainText(), "");

    // Main file and version stay as they were, so the signature is the only thing that makes this
    // offer a different one.
    SignFolder(ClientDir(), publisher);
    LogInAgain();
    Check({"Ja"});
    EXPECT_EQ(Snapshot(program.path())["kvnclient"], MainBuild("2.10.0") + Mode(fs::perms(0750)));
    EXPECT_EQ(quits, 1);
}

// The files are checked against the offer as signed, not against what the server sends later.
TEST_F(ClientUpdateTest, AFileChangedAfterTheQuestionIsRefusedBeforeTheSwap) {
    const std::string publisher = kvn::Ed25519NewPrivateHex();
    WriteFile(program.File("kvnclient"), "ELF alt", fs::perms(0750));
    Offer({{"kvnclient", MainBuild("2.10.0")}, {"lib.so", "lib neu"}});
    SignFolder(ClientDir(), publisher);
    LogIn("[Update]\nPublisherKey=" + kvn::Ed25519PublicHex(publisher) + "\n");
    FreshUpdate();
    const auto before = Snapshot(program.path());
    // Runs while the question is open, so after the signature was accepted and before the download
    // begins.
    modals.Add([this](QWidget* box) {
        WriteFile(ClientDir() + "/lib.so", "lib NEU");  // the same size: only the digest tells
        kvntest::ClickButton(box, "Ja");
    });
    QString error;
    modals.Add(Answer("OK", nullptr, &error));
    update->Check();
    EXPECT_TRUE(error.contains("Die Pruefsumme von lib.so stimmt nicht.")) << error.toStdString();
    // One bad file holds back the whole update: kvnclient stays old although its own bytes match
    // the offer.
    EXPECT_EQ(Snapshot(program.path()), before);
    EXPECT_TRUE(started.empty());
}

// Where the client lies decides the answer to an offer: in a folder of its own it asks whether to
// update itself; one the package manager installed (its marker in the package's data folder) is
// only told of the new version, with nothing to confirm.
TEST_F(ClientUpdateTest, APackagedClientIsOnlyToldOfTheNewVersion) {
    Offer({{"kvnclient", MainBuild("2.10.0")}});
    LogIn();
    // The second case has the packaged layout but a marker under another package's name. Neither
    // the place usr/bin nor the presence of some marker is therefore enough to count as packaged.
    const struct {
        const char* what;
        std::string exe;      // inside the program folder
        std::string marker;   // likewise; empty: none
        QStringList buttons;  // of the box, sorted
        std::string ending;   // of its text
    } cases[] = {
        {"own folder",
         "kvnclient",
         "",
         {"Ja", "Nein"},
         "Jetzt aktualisieren? Der Client startet danach neu."},
        {"marker of another package",
         "usr/bin/kvnclient",
         "usr/share/kvn-devserver/packaged",
         {"Ja", "Nein"},
         "Jetzt aktualisieren? Der Client startet danach neu."},
        {"packaged",
         "usr/bin/kvnclient",
         "usr/share/kvn-client/packaged",
         {"OK"},
         "Dieser Client ist über die Paketverwaltung des Systems installiert und wird auch über sie "
         "aktualisiert (Paket kvn-client)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kvntest::TempDir folder;
        // Creates the executable and, where the case has one, the marker, each with its parent
        // folders.
        for (const std::string& file : {c.exe, c.marker}) {
            if (file.empty()) continue;
            fs::create_directories(fs::path(folder.File(file)).parent_path());
            WriteFile(folder.File(file), "ELF alt", fs::perms(0755));
        }
        const auto before = Snapshot(folder.path());
        FreshUpdate();
        // Must follow FreshUpdate(), which points the hook at the program folder. It refers to
        // folder and c of this pass, so it may only be called before the pass ends.
        update->Hooks.ExecutablePath = [&] { return folder.File(c.exe); };
        QString text;
        QStringList buttons;
        modals.Add([&](QWidget* w) {
            auto* box = static_cast<QMessageBox*>(w);
            text = box->text();
            for (QAbstractButton* button : box->buttons()) buttons << button->text();
            // Sorted so that the order of the buttons in the box does not matter to the
            // comparison.
            buttons.sort();
            // Declines where there is a choice, so that no case installs anything.
            kvntest::ClickButton(box, buttons.contains("OK") ? "OK" : "Nein");
        });
        update->Check();
        // Stops the test if no box came: the unused step would otherwise stay queued with
        // references to this pass's text and buttons.
        ASSERT_EQ(modals.Left(), 0u);
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_TRUE(
            text.startsWith("Auf dem KVN-Server liegt eine neuere Fassung des KVN-Clients bereit."
                            "\r\n\r\nInstalliert:   " KVN_CLIENT_VERSION "\r\nNeu:              "
                            "2.10.0\r\n\r\n"))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromStdString(c.ending))) << text.toStdString();
        EXPECT_EQ(Snapshot(folder.path()), before);
    }
    EXPECT_TRUE(started.empty());
}

TEST_F(ClientUpdateTest, WithoutTheProgramsPathNothingIsWritten) {
    Offer({{"kvnclient", MainBuild("2.10.0")}});
    LogInWithProgram();
    // Replaces the path LogInWithProgram() set, as if the program could not find out where it
    // lies.
    update->Hooks.ExecutablePath = [] { return std::string(); };
    const QStringList texts = Check({"Ja", "OK"});
    EXPECT_TRUE(texts[1].startsWith(
        "Die Aktualisierung ist nicht gelungen:\r\n\r\nDer Ordner des laufenden Programms "
        "ist nicht bekannt.\r\n\r\n"));
    // Without a folder the name would be relative, so a stray download would turn up in the
    // working directory of the test.
    EXPECT_FALSE(fs::exists("kvnclient.neu"));
    EXPECT_EQ(quits, 0);
}

TEST_F(ClientUpdateTest, BannerAndFooterFollowTheDownloadAndAFailedStartIsReported) {
    // 1 MiB and half a MiB: the second file starts at two thirds.
    Offer({{"kvnclient", MainBuild("2.10.0", 1024 * 1024)}, {"lib.so", std::string(512 * 1024, 'l')}});
    WriteFile(program.File("kvnclient"), "ELF alt", fs::perms(0750));
    LogInWithProgram();
    // Holds the download long enough for the 5 ms timer below to see the banner's first text.
    server.Control({{"cmd", "download-fault"}, {"kind", "delay"}, {"ms", 300}});
    // The hook reads this when it is called, so setting it after LogInWithProgram() is early
    // enough.
    startError = "Permission denied";
    // Collects each distinct text once, however often the timer sees it. Declared before the
    // timer, so it outlives the callback that writes to it.
    std::set<std::string> banners;
    QTimer watch;
    // The banner is looked up afresh at each tick, as it may come and go while Check() is running.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (auto* banner : form->findChildren<kvn::TProgressBanner*>())
            if (banner->isVisible()) banners.insert(banner->Text().toStdString());
    });
    watch.start(5);
    const QStringList texts = Check({"Ja", "OK"});
    EXPECT_TRUE(banners.count("KVN-Client 2.10.0 wird geladen …   0 %   (0.0 von 1.5 MB)")) << banners.size();
    EXPECT_TRUE(banners.count("KVN-Client 2.10.0 wird installiert – der Client startet gleich neu …"));
    // 1048576 of 1572864 bytes are 66.67 percent, cut down to 66. The footer still shows the state
    // at the start of the second file.
    EXPECT_EQ(Parts(*form).lblFooter->text().toStdString(), " Aktualisierung wird geladen ...  66 %");
    EXPECT_EQ(texts[1].toStdString(),
              "Die neue Fassung ist eingespielt, ließ sich aber nicht starten (Permission denied). Bitte den "
              "Client "
              "von Hand starten.");
    // The client closes even though the start failed, because the new files are already in place.
    EXPECT_EQ(quits, 1);

    // Without a byte count: the plain texts.
    EXPECT_TRUE(update->Progress(0, 0));
    EXPECT_EQ(Parts(*form).lblFooter->text().toStdString(), " Aktualisierung wird geladen ...");
}

}  // namespace
