// A backup across real kvn-devserver processes, driven by the project's protocol client: export,
// change, import, log in again, restart; and a restore on a fresh server of another user account
// that then presents the first server's key.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "devserver/store/totp.h"
#include "support/devserverprocess.h"
#include "support/tempdir.h"
#include "techclient/techclient.h"

namespace {

using nlohmann::json;

const std::string kOwn = "Anna-Passwort-1";
const std::string kBackupPassword = "Sicherung-2026";
const std::string kCustomer = "Autohaus Berger";
const std::string kCredential = "admin / Zugang-4711";

bool Eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class BackupEndToEnd : public ::testing::Test {
  protected:
    // A kvn-devserver process with its own data folder and per-user key folder.
    std::unique_ptr<kvntest::DevServerProcess> Start(const std::string& name) {
        setenv("XDG_CONFIG_HOME", dirs.File("config-" + name).c_str(), 1);
        return std::make_unique<kvntest::DevServerProcess>(KVN_DEVSERVER_EXE, dirs.File("data-" + name));
    }
    std::string NewAdmin(kvntest::DevServerProcess& server, const std::string& user) {
        const json answer = json::parse(server.Control(
            json{{"cmd", "account"}, {"user", user}, {"pass", kOwn}, {"role", "admin"}, {"totp", true}}
                .dump()));
        EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
        return answer.value("secret", "");
    }
    // Logged in with password and second factor (a code counts once, so each login runs the
    // server's clock one time step on); the
    // server's key as the hello saw it goes to key.
    std::unique_ptr<kvn::TTechClient> LogIn(kvntest::DevServerProcess& server, const std::string& user,
                                            const std::string& secret, std::string* key = nullptr) {
        auto client = std::make_unique<kvn::TTechClient>(static_cast<uint16_t>(41000 + getpid() % 500 * 20));
        std::string serverKey, error, raw;
        EXPECT_TRUE(client->Connect(server.Url(), serverKey, error)) << error;
        EXPECT_FALSE(client->Login(user, kOwn, error));
        EXPECT_TRUE(client->AwaitingCode()) << error;
        EXPECT_TRUE(kvn::dev::Base32Decode(secret, raw));
        // The server's clock one time step further each login.
        const json clock = json::parse(
            server.Control(json{{"cmd", "clock"}, {"offset", kvn::dev::kTotpStepSeconds * ++steps}}.dump()));
        const int64_t step = clock.value("now", int64_t{0}) / kvn::dev::kTotpStepSeconds;
        EXPECT_TRUE(client->LoginCode(kvn::dev::TotpCode(raw, step), error)) << error;
        EXPECT_TRUE(Eventually([&] { return !client->GetCustomers().empty(); }));
        if (key) *key = serverKey;
        return client;
    }
    static bool HasCustomer(const kvn::TTechClient& client, const std::string& name) {
        for (const auto& c : client.GetCustomers())
            if (c.name == name) return true;
        return false;
    }
    static std::string Credential(kvn::TTechClient& client) {
        std::string text, changed, by, error;
        bool edit = false;
        EXPECT_TRUE(client.GetCredentials(kCustomer, nullptr, text, changed, by, edit, error)) << error;
        return text;
    }

    kvntest::TempDir dirs;
    int steps = 0;
};

TEST_F(BackupEndToEnd, RestoreBringsStateBackAndMovesTheServerKey) {
    auto first = Start("a");
    const std::string secret = NewAdmin(*first, "anna");
    std::string firstKey, changed, by, error, data;
    auto anna = LogIn(*first, "anna", secret, &firstKey);
    ASSERT_TRUE(anna->SetCredentials(kCustomer, kCredential, nullptr, changed, by, error)) << error;
    ASSERT_TRUE(anna->ExportBackup(kOwn, kBackupPassword, nullptr, data, error)) << error;

    anna->DeleteCustomer(kCustomer);
    ASSERT_TRUE(Eventually([&] { return !HasCustomer(*anna, kCustomer); }));
    NewAdmin(*first, "neu");
    anna->ImportBackup(kOwn, kBackupPassword, data);
    ASSERT_TRUE(Eventually([&] { return !anna->LoggedIn(); }));

    // Logged in again with the restored second factor: customers and credentials are back, the
    // account made after the export is gone. The same after a restart.
    for (int run = 0; run < 2; ++run) {
        std::string key;
        anna = LogIn(*first, "anna", secret, &key);
        EXPECT_EQ(key, firstKey);
        EXPECT_TRUE(HasCustomer(*anna, kCustomer)) << run;
        EXPECT_EQ(Credential(*anna), kCredential) << run;
        bool neu = false;
        for (const auto& u : anna->GetUsers()) neu = neu || u.name == "neu";
        EXPECT_FALSE(neu) << run;
        anna->Disconnect();
        if (run == 0) {
            first.reset();
            first = Start("a");
        }
    }

    // A fresh server of another user account takes the backup and answers with the first key.
    auto second = Start("b");
    const std::string otherSecret = NewAdmin(*second, "bert");
    std::string secondKey;
    auto bert = LogIn(*second, "bert", otherSecret, &secondKey);
    ASSERT_NE(secondKey, firstKey);
    bert->ImportBackup(kOwn, kBackupPassword, data);
    ASSERT_TRUE(Eventually([&] { return !bert->LoggedIn(); }));
    std::string key;
    anna = LogIn(*second, "anna", secret, &key);
    EXPECT_EQ(key, firstKey);
    EXPECT_EQ(Credential(*anna), kCredential);

    // Nothing secret in the clear: not in the backup, the servers' output or their data folders.
    for (const std::string& text : {kOwn, kBackupPassword, kCredential, kCustomer, secret}) {
        EXPECT_EQ(data.find(text), std::string::npos) << text;
        EXPECT_EQ(second->Output().find(text), std::string::npos) << text;
    }
    for (const std::string& text : {kOwn, kBackupPassword, kCredential, secret}) {
        EXPECT_EQ(first->Output().find(text), std::string::npos) << text;
        for (const char* folder : {"data-a", "data-b"})
            EXPECT_EQ(kvntest::FolderText(dirs.File(folder)).find(text), std::string::npos)
                << folder << " " << text;
    }
}

}  // namespace
