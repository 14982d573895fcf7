#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/kvnprocess.h"
#include "devserver/store/timetext.h"
#include "devserver/store/totp.h"
#include "platform/inifile.h"
#include "support/devserverprocess.h"
#include "support/tempdir.h"
#include "techclient/techclient.h"

namespace kvntest {

// kvn-devserver as a process with its demo customers, an administrator "chef" and a technician
// "tom" (both "Passwort-1"), and a settings file for kvn in a folder of the test's own.
class CliFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        server = std::make_unique<DevServerProcess>(KVN_DEVSERVER_EXE, dir.File("data"));
        url = server->Url();
        fingerprint = server->Value("fingerprint");
        ASSERT_FALSE(url.empty());
        kvn::TTechClient probe(0);
        std::string error;
        ASSERT_TRUE(probe.Connect(url, serverKey, error)) << error;
        probe.Disconnect();
        Account("chef", "admin", false);
        Account("tom", "tech", false);
    }

    // An account made through the control port; the second factor's secret when asked for one.
    std::string Account(const std::string& user, const std::string& role, bool totp) {
        const nlohmann::json answer = nlohmann::json::parse(
            server->Control(nlohmann::json{
                {"cmd", "account"}, {"user", user}, {"pass", "Passwort-1"}, {"role", role}, {"totp", totp}}
                                .dump()),
            nullptr, false);
        EXPECT_TRUE(answer.is_object() && answer.value("ok", false)) << answer;
        return answer.is_object() ? answer.value("secret", "") : "";
    }
    // The code of the secret right now, or one that is wrong now and in the steps beside it.
    static std::string TotpNow(const std::string& secret, int64_t stepOffset = 0) {
        std::string raw;
        EXPECT_TRUE(kvn::dev::Base32Decode(secret, raw));
        return kvn::dev::TotpCode(raw, kvn::dev::UnixNow() / kvn::dev::kTotpStepSeconds + stepOffset);
    }
    static std::string WrongCode(const std::string& secret) {
        for (std::string code : {"000000", "111111", "222222", "333333"})
            if (code != TotpNow(secret, -1) && code != TotpNow(secret) && code != TotpNow(secret, 1))
                return code;
        return {};
    }

    std::string Ini() const { return dir.File("kvnclient.ini"); }
    // kvn with the test's settings file.
    KvnRun Kvn(const std::string& args, const std::string& input = "", const std::string& environment = "") {
        return RunKvn(dir.path(), args + " --ini " + Ini(), input, environment);
    }
    // A login that trusts the server and saves address and user. The local ports then come from a
    // range of this test program's own: other programs on the machine may hold the default one.
    void LogIn(const std::string& user) {
        const KvnRun run =
            Kvn("login " + url + " --user " + user + " --password-stdin --fingerprint " + fingerprint,
                "Passwort-1\n");
        ASSERT_EQ(run.code, 0) << run.err;
        SetFirstPort(OwnPorts(0));
    }
    void SetFirstPort(int port) {
        kvn::TIniFile ini(Ini());
        ini.WriteInteger("Server", "FirstPort", port);
        ASSERT_TRUE(ini.Save());
    }
    // Ranges of 20 ports for this test program alone: above the window tests' ranges and below the
    // system's ephemeral ports (32768 on), which an outgoing connection of any program may take
    // between two runs and so move a remembered port.
    static int OwnPorts(int step) { return 20100 + (getpid() % 300) * 40 + step * 20; }

    TempDir dir;
    std::unique_ptr<DevServerProcess> server;
    std::string url, fingerprint;
    std::string serverKey;  // the server's static key as [Known] holds it
};

}  // namespace kvntest
