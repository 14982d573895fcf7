// Backups of kvn-devserver: the sealed form, export and import at message level, refusals that
// leave the state untouched, and a restore on a server of another user account.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "devserver/store/backupfile.h"
#include "devserver/store/totp.h"
#include "kvncryptb/base64.h"
#include "kvncryptb/dpapi.h"
#include "serverfixture.h"
#include "support/tempdir.h"

namespace {

using kvn::dev::OpenBackup;
using kvn::dev::SealBackup;
using kvn::dev::TBackupOpen;
using kvntest::TTechPeer;
using nlohmann::json;

// These values are distinctive because the tests search the server's output and the sealed backup
// for them. The own password and the backup password differ, so mixing them up shows.
const std::string kCustomer = "Autohaus Berger";
const std::string kOwnPassword = "Anna-Passwort-1";
const std::string kBackupPassword = "Sicherungs-Passwort";
const std::string kCredential = "pbx-admin / Zugang-4711";

// The text with one byte of its decoded form changed, encoded again.
std::string FlipByte(const std::string& sealed, size_t fromEnd) {
    std::string raw, text;
    kvn::Base64Decode(sealed, raw);
    // Counts from the end: with 100 decoded bytes and fromEnd 20, index 79 changes. XOR with 1
    // always alters the byte. fromEnd must be smaller than the decoded size, or the index wraps
    // around.
    raw[raw.size() - 1 - fromEnd] ^= 0x01;
    kvn::Base64Append(raw, text);
    return text;
}

TEST(BackupFile, OpensOnlyWithItsPasswordAndUnchanged) {
    const std::string plain = R"({"files":{"accounts.json":{}}})";
    const std::string sealed = SealBackup(plain, kBackupPassword);
    ASSERT_FALSE(sealed.empty());
    EXPECT_EQ(sealed.find("accounts"), std::string::npos);
    // Equal input must not give equal text, so sealed backups cannot be compared to see whether
    // the state changed.
    EXPECT_NE(SealBackup(plain, kBackupPassword), sealed) << "a fresh salt and nonce each time";
    // A wrong password and a damaged text are told apart: changed bytes under the right password
    // count as damage, and so does a text that was never sealed.
    const struct {
        const char* what;
        std::string text, password;
        TBackupOpen expected;
    } cases[] = {
        {"as sealed", sealed, kBackupPassword, TBackupOpen::Ok},
        {"other password", sealed, kBackupPassword + "!", TBackupOpen::WrongPassword},
        {"flipped cipher byte", FlipByte(sealed, 20), kBackupPassword, TBackupOpen::Damaged},
        {"flipped tag byte", FlipByte(sealed, 0), kBackupPassword, TBackupOpen::Damaged},
        {"cut short", sealed.substr(0, sealed.size() / 2), kBackupPassword, TBackupOpen::Damaged},
        {"empty", "", kBackupPassword, TBackupOpen::Damaged},
        {"no backup", "SGBpxQ1dR4YcgM==", kBackupPassword, TBackupOpen::Damaged},
    };
    for (const auto& c : cases) {
        // A marker value, to see that a failed opening leaves the output string as it was.
        std::string opened = "unchanged";
        EXPECT_EQ(OpenBackup(c.text, c.password, opened), c.expected) << c.what;
        EXPECT_EQ(opened, c.expected == TBackupOpen::Ok ? plain : "unchanged") << c.what;
    }
}

// Each test starts with an administrator who has a second factor, a technician without one, and a
// customer with stored credentials, so that a backup has something of each kind to carry.
class BackupTest : public kvntest::DevServerTest {
  protected:
    void SetUp() override {
        StartServer();
        AddAccount("anna", kOwnPassword, "admin", true, &annaSecret);
        AddAccount("tom", "Tom-Passwort-1", "tech");
        std::string error;
        // Without the credential the snapshots would compare less than they claim, so a failure
        // here stops the test.
        ASSERT_TRUE(server->Vault().Write(kCustomer, kCredential, false, "anna", "heute", error)) << error;
    }

    // Logs in with the second factor.
    std::unique_ptr<TTechPeer> Admin() {
        // Meant for one call per server and time step: a code counts once, so a second login
        // within the same step would be refused.
        auto peer = std::make_unique<TTechPeer>();
        json answer;
        std::string raw;
        EXPECT_TRUE(peer->Connect(Port()));
        EXPECT_TRUE(peer->Send({{"mt", "login"}, {"user", "anna"}, {"pass", kOwnPassword}}));
        EXPECT_TRUE(peer->Expect("login-2fa", answer)) << answer.dump();
        EXPECT_TRUE(kvn::dev::Base32Decode(annaSecret, raw));
        const int64_t step = kvn::dev::UnixNow() / kvn::dev::kTotpStepSeconds;
        EXPECT_TRUE(peer->Send({{"mt", "login-code"}, {"code", kvn::dev::TotpCode(raw, step)}}));
        EXPECT_TRUE(peer->Expect("login-ok", answer)) << answer.dump();
        return peer;
    }

    // Success and refusal both arrive as "backup-data"; a refusal carries "error" instead of
    // "data". The defaults are the valid passwords, so a test passes only what it wants to get
    // wrong.
    json Export(TTechPeer& peer, const std::string& own = kOwnPassword,
                const std::string& pass = kBackupPassword) {
        json answer;
        EXPECT_TRUE(peer.Send({{"mt", "backup-export"}, {"password", own}, {"pass", pass}}));
        EXPECT_TRUE(peer.Expect("backup-data", answer));
        return answer;
    }
    // Unlike the export, this is answered with an ordinary "result".
    json Import(TTechPeer& peer, const std::string& data, const std::string& own = kOwnPassword,
                const std::string& pass = kBackupPassword) {
        json answer;
        EXPECT_TRUE(peer.Send({{"mt", "backup-import"}, {"password", own}, {"pass", pass}, {"data", data}}));
        EXPECT_TRUE(peer.Expect("result", answer));
        return answer;
    }

    // What a restore must bring back and a refusal must leave alone.
    struct TSnapshot {
        std::string fingerprint;
        std::vector<std::string> customers, accounts;
        // The factor is held in its decrypted form, so that it can be compared across servers
        // whose keys differ.
        std::string credential, annaFactor;
        // Compares all members, so a new one is included without further work, provided Snapshot()
        // fills it.
        bool operator==(const TSnapshot&) const = default;
    };
    TSnapshot Snapshot() {
        // The values go in by position and must keep the order of the members above; the two empty
        // braces are filled below.
        TSnapshot s{server->Fingerprint(),
                    server->World().CustomerNames(),
                    {},
                    server->Vault().Read(kCustomer).text,
                    {}};
        // Entries look like "anna/admin", so a changed role shows as well as a missing account.
        for (const auto& a : server->Accounts().All()) s.accounts.push_back(a.name + "/" + a.role);
        // When anna is missing the factor stays empty, which then differs from a snapshot that had
        // her.
        if (auto anna = server->Accounts().Find("anna")) s.annaFactor = kvn::DpapiUnprotect(anna->totp);
        return s;
    }

    std::string annaSecret;
};

TEST_F(BackupTest, ExportThenImportBringsTheWholeStateBackAndLogsEveryoneOut) {
    auto peer = Admin();
    const TSnapshot before = Snapshot();
    // Proves that the factor was really read; two empty strings would also compare equal later on.
    ASSERT_EQ(before.annaFactor, annaSecret);
    const json exported = Export(*peer);
    const std::string data = exported.value("data", "");
    ASSERT_FALSE(data.empty()) << exported.dump();

    std::string text;
    int32_t closed = 0;
    // The state moves away from the backup in both directions: a customer goes and an account
    // comes, so the import must restore the one and remove the other.
    ASSERT_TRUE(server->World().DeleteCustomer(kCustomer, text, closed));
    AddAccount("neu", "Neu-Passwort-1", "admin");
    auto tom = LoggedIn("tom", "Tom-Passwort-1");
    // If the snapshots were still equal here, their equality after the import would prove nothing.
    ASSERT_NE(Snapshot(), before);

    const json result = Import(*peer, data);
    EXPECT_TRUE(result.value("ok", false)) << result.dump();
    EXPECT_EQ(result.value("text", ""), "Sicherung eingespielt – alle Techniker werden abgemeldet.");
    // The administrator who imports is logged out as well, but only after the result has arrived.
    EXPECT_TRUE(peer->ExpectEnd());
    EXPECT_TRUE(tom->ExpectEnd());
    EXPECT_EQ(Snapshot(), before);

    // The files say the same: a restarted server comes up with the restored state.
    server->Stop();
    StartServer();
    EXPECT_EQ(Snapshot(), before);
    // Neither the server's output nor the backup text may contain any of these in the clear.
    for (const std::string& secret : {kOwnPassword, kBackupPassword, kCredential, kCustomer, annaSecret}) {
        for (const std::string& line : Output()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
        EXPECT_EQ(data.find(secret), std::string::npos);
    }
    // The backup password is used for the sealing and must not be kept in the data folder.
    EXPECT_EQ(kvntest::FolderText(dir.path() + "/data").find(kBackupPassword), std::string::npos);
}

// Each refusal is followed by a comparison with the snapshot, so the first case that changes
// something is the one reported.
TEST_F(BackupTest, RefusalsLeaveTheStateUntouched) {
    auto peer = Admin();
    const std::string data = Export(*peer).value("data", "");
    ASSERT_FALSE(data.empty());
    auto tom = LoggedIn("tom", "Tom-Passwort-1");
    const TSnapshot before = Snapshot();

    // Each case gets one thing wrong and leaves the rest valid, so the expected text belongs to
    // that one check. The sealed text that is no state opens with the right password and is
    // refused for its content, with the same message as damage.
    const struct {
        const char* what;
        bool byTom;
        std::string own, pass, data, expected;
    } imports[] = {
        {"wrong own password", false, "falsch-falsch", kBackupPassword, data,
         "Das eigene Passwort stimmt nicht."},
        {"wrong backup password", false, kOwnPassword, "anderes-Passwort", data,
         "Das Passwort der Sicherung stimmt nicht."},
        {"flipped byte", false, kOwnPassword, kBackupPassword, FlipByte(data, 40),
         "Die Sicherung ist beschädigt oder unvollständig."},
        {"empty data", false, kOwnPassword, kBackupPassword, "",
         "Die Sicherung ist beschädigt oder unvollständig."},
        {"a sealed text that is no state", false, kOwnPassword, kBackupPassword,
         SealBackup(R"({"format":"kvn-devserver-backup","version":1,"files":{"../x.json":{}}})",
                    kBackupPassword),
         "Die Sicherung ist beschädigt oder unvollständig."},
        {"technician", true, "Tom-Passwort-1", kBackupPassword, data, "Nur für Administratoren."},
    };
    for (const auto& c : imports) {
        const json result = Import(c.byTom ? *tom : *peer, c.data, c.own, c.pass);
        // The default is true, so a result without "ok" fails.
        EXPECT_FALSE(result.value("ok", true)) << c.what;
        EXPECT_EQ(result.value("text", ""), c.expected) << c.what;
        EXPECT_EQ(Snapshot(), before) << c.what;
    }
    // The data lies in the folder "data" below dir, so the entry "../x.json" would have ended up
    // here, one level above it.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/x.json"));

    // The backup password "1234567" has 7 characters, one short of the minimum.
    const struct {
        const char* what;
        bool byTom;
        std::string own, pass, expected;
    } exports[] = {
        {"wrong own password", false, "falsch-falsch", kBackupPassword, "Das eigene Passwort stimmt nicht."},
        {"short backup password", false, kOwnPassword, "1234567",
         "Das Passwort für die Sicherung braucht mindestens 8 Zeichen."},
        {"technician", true, "Tom-Passwort-1", kBackupPassword, "Nur für Administratoren."},
    };
    for (const auto& c : exports) {
        const json answer = Export(c.byTom ? *tom : *peer, c.own, c.pass);
        EXPECT_EQ(answer.value("error", ""), c.expected) << c.what;
        EXPECT_FALSE(answer.contains("data")) << c.what;
    }
}

TEST_F(BackupTest, AServerOfAnotherUserAccountTakesTheBackupWithItsKey) {
    auto peer = Admin();
    const TSnapshot before = Snapshot();
    const std::string data = Export(*peer).value("data", "");
    ASSERT_FALSE(data.empty());
    peer.reset();
    // The first server is down before the environment changes, so it does not run on under the
    // other key.
    server->Stop();

    // Another data folder and another per-user key: nothing of the first server's files is readable.
    const std::string firstConfig = std::getenv("XDG_CONFIG_HOME");
    kvntest::TempDir otherConfig, otherDir;
    setenv("XDG_CONFIG_HOME", otherConfig.path().c_str(), 1);
    kvn::dev::TDevOptions options;
    // Port 0 lets the system pick a free port; the logins ask Port() for it.
    options.port = 0;
    options.dataDir = otherDir.File("data");
    options.pbkdf2Iterations = 1000;
    server = std::make_unique<kvn::dev::TDevServer>(options, nullptr);
    std::string error;
    ASSERT_TRUE(server->Start(error)) << error;
    // The new server has an identity of its own, so the equal fingerprint after the import must
    // come from the backup.
    ASSERT_NE(server->Fingerprint(), before.fingerprint);
    // The import needs an administrator on the new server too. annaSecret now holds this account's
    // factor, which Admin() uses; the first server's factor is kept in the snapshot.
    AddAccount("anna", kOwnPassword, "admin", true, &annaSecret);

    auto second = Admin();
    const json result = Import(*second, data);
    EXPECT_TRUE(result.value("ok", false)) << result.dump();
    // Tom, the customer and the credentials were never created on this server, so they can only
    // come from the backup. Anna's factor is the first server's again, in place of the one she
    // just logged in with.
    EXPECT_EQ(Snapshot(), before) << "key, accounts, customers, credentials and second factor";
    // The variable belongs to the whole process, so later tests would otherwise look for their key
    // in the wrong folder.
    setenv("XDG_CONFIG_HOME", firstConfig.c_str(), 1);
}

}  // namespace
