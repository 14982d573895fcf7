#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devserver/core/server.h"
#include "devserver/store/timetext.h"
#include "support/tempdir.h"
#include "techpeer.h"

namespace kvntest {

// An in-process kvn-devserver on a free loopback port with a fresh data folder and the built-in
// demo world. Password hashing is cheap here; the iteration count is an option.
class DevServerTest : public ::testing::Test {
  protected:
    void StartServer(kvn::dev::TDevOptions options = {}) {
        options.port = 0;
        options.dataDir = dir.path() + "/data";
        options.pbkdf2Iterations = 1000;
        options.setupStep = setupStep;
        server = std::make_unique<kvn::dev::TDevServer>(options, [this](const std::string& line) {
            std::lock_guard<std::mutex> guard(outputLock);
            output.push_back(line);
        });
        std::string error;
        ASSERT_TRUE(server->Start(error)) << error;
    }
    void TearDown() override {
        if (server) server->Stop();
        kvn::dev::SetClockOffset(0);
    }
    uint16_t Port() const {
        std::string url = server->Url();
        return static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    }
    // An account made directly in the store.
    void AddAccount(const std::string& user, const std::string& password, const std::string& role = "tech",
                    bool secondFactor = false, std::string* secret = nullptr) {
        std::string s, error;
        ASSERT_TRUE(server->Accounts().Create(user, password, role, secondFactor, 0, s, error)) << error;
        if (secret) *secret = s;
    }
    // A connected peer logged in as user.
    std::unique_ptr<TTechPeer> LoggedIn(const std::string& user, const std::string& password) {
        auto peer = std::make_unique<TTechPeer>();
        nlohmann::json answer;
        EXPECT_TRUE(peer->Connect(Port()));
        EXPECT_TRUE(peer->Login(user, password, answer));
        EXPECT_EQ(answer.value("mt", ""), "login-ok") << answer.dump();
        return peer;
    }
    std::vector<std::string> Output() {
        std::lock_guard<std::mutex> guard(outputLock);
        return output;
    }
    // The set-up code of the index-th "setup code" line printed; empty when there is none.
    std::string PrintedSetupCode(size_t index = 0) {
        for (const std::string& line : Output())
            if (line.starts_with("setup code ") && index-- == 0) return line.substr(11, 9);
        return {};
    }

    TempDir dir;
    std::chrono::milliseconds setupStep{1};  // set-up attempts barely wait after wrong codes
    std::unique_ptr<kvn::dev::TDevServer> server;
    std::mutex outputLock;
    std::vector<std::string> output;
};

}  // namespace kvntest
