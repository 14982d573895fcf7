#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "devserver/core/control.h"
#include "devserver/core/server.h"
#include "support/tempdir.h"

namespace kvntest {

// kvn-devserver in this process on a free port with a fresh data folder (the built-in demo
// world unless a scenario file is given), and its control interface.
class TestDevServer {
  public:
    using TAdjust = std::function<void(kvn::dev::TDevOptions&)>;

    // freshTfa: the second-factor mode the fresh server's policy starts with.
    explicit TestDevServer(const std::string& scenario = "", bool tls = false,
                           const std::string& freshTfa = "")
        : TestDevServer([&](kvn::dev::TDevOptions& o) {
              o.scenario = scenario;
              o.tls = tls;
              o.freshTfa = freshTfa;
          }) {}
    // With options of the test's choosing.
    explicit TestDevServer(const TAdjust& adjust) {
        kvn::dev::TDevOptions options;
        options.port = 0;
        options.dataDir = data_.File("data");
        options.pbkdf2Iterations = 1000;  // fast logins in tests
        if (adjust) adjust(options);
        server_ = std::make_unique<kvn::dev::TDevServer>(options, [this](const std::string& line) {
            std::lock_guard<std::mutex> guard(outputLock_);
            output_ += line + "\n";
        });
        std::string error;
        started_ = server_->Start(error);
        EXPECT_TRUE(started_) << error;
        control_ = std::make_unique<kvn::dev::TControl>(*server_);
    }
    ~TestDevServer() { server_->Stop(); }

    std::string Url() const { return server_->Url(); }
    // Everything the server printed so far.
    std::string Output() {
        std::lock_guard<std::mutex> guard(outputLock_);
        return output_;
    }
    std::string SetupCode() const { return server_->SetupCode(); }
    kvn::dev::TDevServer& Server() { return *server_; }
    // The data folder; its client/ and apps/ hold the offered downloads.
    std::string DataDir() const { return data_.File("data"); }

    // Runs one control command; the answer object.
    nlohmann::json Control(const nlohmann::json& command) {
        return nlohmann::json::parse(control_->Execute(command.dump()));
    }
    // An account to log in with.
    void Account(const std::string& user, const std::string& pass, const std::string& role = "admin") {
        const nlohmann::json answer =
            Control({{"cmd", "account"}, {"user", user}, {"pass", pass}, {"role", role}});
        EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
    }

  private:
    std::mutex outputLock_;
    std::string output_;
    TempDir data_;
    std::unique_ptr<kvn::dev::TDevServer> server_;
    std::unique_ptr<kvn::dev::TControl> control_;
    bool started_ = false;
};

}  // namespace kvntest
