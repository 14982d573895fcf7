/*
 * Runs a development server inside the calling process, so that a benchmark can reach it by Url()
 * and steer it with JSON command lines. A failed start throws from the constructor, so a finished
 * object has a started server. The destructor stops the server before it deletes the data folder
 * under it.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "devserver/core/control.h"
#include "devserver/core/server.h"

namespace kvnbench {

// kvn-devserver in this process with the demo world and one account "bench".
class BenchServer {
  public:
    explicit BenchServer(bool tls = false) {
        dir_ = std::filesystem::temp_directory_path() / ("kvn-bench-" + std::to_string(getpid()));
        kvn::dev::TDevOptions options;
        options.port = 0;
        options.dataDir = dir_.string();
        options.pbkdf2Iterations = 1000;
        options.tls = tls;
        server_ = std::make_unique<kvn::dev::TDevServer>(options, [](const std::string&) {});
        std::string error;
        if (!server_->Start(error)) throw std::runtime_error(error);
        control_ = std::make_unique<kvn::dev::TControl>(*server_);
        control_->Execute(R"({"cmd":"account","user":"bench","pass":"Bench-Passwort-1","role":"admin"})");
    }
    ~BenchServer() {
        server_->Stop();
        std::filesystem::remove_all(dir_);
    }
    std::string Url() const { return server_->Url(); }
    void Control(const std::string& line) { control_->Execute(line); }

  private:
    std::filesystem::path dir_;
    std::unique_ptr<kvn::dev::TDevServer> server_;
    // Built from *server_ and declared after it: members are destroyed in reverse order, so this
    // one goes first.
    std::unique_ptr<kvn::dev::TControl> control_;
};

}  // namespace kvnbench
