#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "fakeserver.h"
#include "techclient/techclient.h"

namespace kvntest {

// Short protocol timeouts so keep-alive and tunnel waits can be tested in a moment.
inline kvn::TTechTimeouts ShortTimeouts() {
    kvn::TTechTimeouts t;
    t.ConnectMs = 5000;
    t.LoginMs = 5000;
    t.PingMs = 200;
    t.SilenceMs = 800;
    t.OpenWaitMs = 500;
    t.Transfers.StepMs = 50;
    t.Transfers.ChunkMs = 20000;  // no test waits for it; sanitizer builds are slow
    t.Transfers.BackupMs = 1000;
    t.CredReplyMs = 1000;
    t.ZkReplyMs = 1000;
    return t;
}

inline nlohmann::json LoginOk(nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json ok = {{"mt", "login-ok"}, {"user", "anna"}, {"role", "admin"}};
    ok.update(extra);
    return ok;
}

// A fake server that accepts the login and then runs the rest of the script, with a client
// that is logged in to it.
class LoggedInTest : public ::testing::Test {
  protected:
    void Start(std::function<void(TFakeSession&)> afterLogin, uint16_t firstPort = 0,
               nlohmann::json loginOk = LoginOk()) {
        server = std::make_unique<TFakeServer>([afterLogin, loginOk](TFakeSession& s) {
            nlohmann::json login;
            if (!s.Hello() || !s.Receive(login)) return;
            s.Send(loginOk);
            afterLogin(s);
        });
        client = std::make_unique<kvn::TTechClient>(firstPort ? firstPort : FreePortBase(), timeouts);
        std::string key, error;
        ASSERT_TRUE(client->Connect(server->Url(), key, error)) << error;
        ASSERT_TRUE(client->Login("anna", "pw", error)) << error;
    }
    void TearDown() override {
        if (client) client->Disconnect();
        if (server) server->Wait();
    }
    // A base port well away from the ones other tests and services use.
    static uint16_t FreePortBase() { return static_cast<uint16_t>(30000 + (getpid() % 200) * 100); }

    kvn::TTechTimeouts timeouts = ShortTimeouts();  // a test may change them before Start
    std::unique_ptr<TFakeServer> server;
    std::unique_ptr<kvn::TTechClient> client;
};

// Waits up to five seconds for a condition that another thread makes true.
inline bool Eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        usleep(10000);
    }
    return condition();
}

}  // namespace kvntest
