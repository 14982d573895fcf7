// Holds a tunnel to the demo target "PBX" of "Autohaus Berger" open for tunnel_throughput.sh:
// kvn-devserver in this process on 127.0.0.1, the protocol client logged in to it. Prints
//   direct <port>    the target's demo web server itself
//   tunnel <port>    the client's local port for that target
//   sha256 <hex>     of the first N bytes /bytes/N serves (with --sha256 N)
//   ready
// and keeps everything open until SIGINT or SIGTERM.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "devserver/core/control.h"
#include "devserver/core/server.h"
#include "devserver/demo/demoweb.h"
#include "kvncryptb/digest.h"
#include "kvncryptb/random.h"
#include "platform/socket.h"
#include "platform/tick.h"
#include "techclient/techclient.h"

namespace {

constexpr const char* kCustomer = "Autohaus Berger";
constexpr const char* kTarget = "PBX";
constexpr uint64_t kStateWaitMs = 20000;

struct TArgs {
    std::string dataDir;
    bool tls = false;
    uint16_t firstPort = 0;
    uint64_t sha256Bytes = 0;
};

bool ParseArgs(int argc, char** argv, TArgs& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tls") {
            args.tls = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        char* end = nullptr;
        const unsigned long long number = std::strtoull(value.c_str(), &end, 10);
        const bool isNumber = !value.empty() && *end == '\0';
        if (arg == "--data") {
            args.dataDir = value;
        } else if (arg == "--first-port" && isNumber && number >= 1024 && number <= 65000) {
            args.firstPort = static_cast<uint16_t>(number);
        } else if (arg == "--sha256" && isNumber && number <= kvn::dev::TDemoWebServer::kMaxBytes) {
            args.sha256Bytes = number;
        } else {
            return false;
        }
    }
    return !args.dataDir.empty() && args.firstPort != 0;
}

// The demo web server behind the target, started now if it does not run yet; 0 when not found.
uint16_t DirectPort(kvn::dev::TDevServer& server) {
    for (uint32_t id = 1; id <= 0xFFFF; ++id) {
        kvn::dev::TServiceInfo info;
        if (server.World().DescribeService(static_cast<uint16_t>(id), info) && !info.proxy &&
            info.customer == kCustomer && info.target == kTarget)
            return server.Services().LocalPort(static_cast<uint16_t>(id));
    }
    return 0;
}

// The client's local port for the target once a state listed it; 0 after the wait.
uint16_t TunnelPort(const kvn::TTechClient& client) {
    for (const uint64_t end = kvn::TickMs() + kStateWaitMs; kvn::TickMs() < end;) {
        for (const auto& t : client.GetTargets())
            if (t.has && t.customer == kCustomer && t.tname == kTarget && t.lport != 0) return t.lport;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// Logs in with a fresh throwaway account; false with the reason on stderr.
bool Login(kvn::dev::TDevServer& server, kvn::TTechClient& client) {
    const std::string password = kvn::RandomHex(16);
    kvn::dev::TControl control(server);
    const nlohmann::json command = {
        {"cmd", "account"}, {"user", "bench"}, {"role", "admin"}, {"pass", password}};
    const std::string answer = control.Execute(command.dump());
    if (!nlohmann::json::parse(answer).value("ok", false)) {
        std::cerr << "tunnelhold: no account: " << answer << "\n";
        return false;
    }
    std::string key, error;
    if (!client.Connect(server.Url(), key, error) || !client.Login("bench", password, error)) {
        std::cerr << "tunnelhold: " << error << "\n";
        return false;
    }
    return true;
}

int Run(const TArgs& args, sigset_t& stopSignals) {
    kvn::dev::TDevOptions options;
    options.port = 0;
    options.dataDir = args.dataDir;
    options.tls = args.tls;
    options.pbkdf2Iterations = 1000;  // the account lives for one run
    kvn::dev::TDevServer server(options, [](const std::string&) {});
    std::string error;
    if (!server.Start(error)) {
        std::cerr << "tunnelhold: " << error << "\n";
        return 1;
    }
    auto client = std::make_unique<kvn::TTechClient>(args.firstPort);
    int status = 1;
    if (Login(server, *client)) {
        const uint16_t direct = DirectPort(server);
        const uint16_t tunnel = TunnelPort(*client);
        if (direct == 0 || tunnel == 0) {
            std::cerr << "tunnelhold: no port for " << kCustomer << " / " << kTarget << "\n";
        } else {
            std::cout << "direct " << direct << "\ntunnel " << tunnel << "\n";
            if (args.sha256Bytes > 0)
                std::cout << "sha256 " << kvn::Sha256Hex(kvn::dev::DemoBytes(0, args.sha256Bytes)) << "\n";
            std::cout << "ready" << std::endl;
            int signal = 0;
            sigwait(&stopSignals, &signal);
            status = 0;
        }
    }
    client->Disconnect();
    client.reset();
    server.Stop();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    TArgs args;
    if (!ParseArgs(argc, argv, args)) {
        std::cerr << "usage: tunnelhold --data DIR --first-port N [--tls] [--sha256 BYTES]\n";
        return 2;
    }
    // Every thread started from here on leaves the stop signals to sigwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    kvn::IgnoreBrokenPipe();
    try {
        return Run(args, stopSignals);
    } catch (const std::exception& e) {  // the random source failed
        std::cerr << "tunnelhold: " << e.what() << "\n";
        return 1;
    }
}
