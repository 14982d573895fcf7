// The protocol client's hot paths against an in-process kvn-devserver on loopback: a large state
// message through the reader's dispatch plus the views' copies, and connect + hello + login.
#include <benchmark/benchmark.h>
#include <time.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "devserver/core/control.h"
#include "devserver/core/server.h"
#include "techclient/techclient.h"

namespace {

using nlohmann::json;

// A quiet devserver with one account: it sends nothing on its own, so the benchmark's state stays.
class BenchServer {
public:
    BenchServer() {
        dir_ = std::filesystem::temp_directory_path() / ("kvn-bench-" + std::to_string(getpid()));
        kvn::dev::TDevOptions options;
        options.port = 0;
        options.dataDir = dir_.string();
        options.pbkdf2Iterations = 1000;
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
    std::unique_ptr<kvn::dev::TControl> control_;
};

std::string Join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) out += part;
    return out;
}

// 2,000 customers (every third one dial-in) with 5,000 targets, each customer with a web proxy.
std::string LargeState() {
    json rows = json::array(), customers = json::array();
    for (int c = 0; c < 2000; ++c) {
        const std::string name = "Kunde " + std::to_string(c);
        customers.push_back({{"cid", "G-" + std::to_string(c)}, {"name", name}, {"mode", c % 3 ? "perm" : "dialin"},
                             {"number", "+49 30 " + std::to_string(1000000 + c)}, {"appver", "1.12.3"},
                             {"connected", true}, {"otpLeft", 0}});
        for (int t = 0; t < (c % 2 ? 3 : 2); ++t)
            rows.push_back({{"tid", c + 1},
                            {"customer", name},
                            {"peer", "198.51.100.7"},
                            {"mode", c % 3 ? "perm" : "dialin"},
                            {"since", "2026-12-13 08:00:00"},
                            {"has", true},
                            {"tname", t == 0 ? std::string("PBX") : Join({"Ziel ", std::to_string(t)})},
                            {"rhost", Join({"t", std::to_string(t), ".kunde", std::to_string(c), ".demo"})},
                            {"rport", 80},
                            {"lport", 10000 + t},
                            {"pport", 9000},
                            {"open", 0},
                            {"total", 12},
                            {"bin", 123456},
                            {"bout", 654321},
                            {"appver", "1.12.3"}});
    }
    return json{{"mt", "state"}, {"rows", rows}, {"customers", customers}, {"techs", 3}}.dump();
}

void BM_StateDispatchAndCopies(benchmark::State& state) {
    BenchServer server;
    kvn::TTechClient client(20000);
    std::string key, error;
    if (!client.Connect(server.Url(), key, error) || !client.Login("bench", "Bench-Passwort-1", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    server.Control(R"({"cmd":"silent","on":true})");
    const std::string text = LargeState();
    const json parsed = json::parse(text);
    const bool withParse = state.range(0) != 0;
    client.Dispatch(text);  // the first state opens the local ports
    size_t rows = 0;
    for (auto _ : state) {
        if (withParse)
            client.Dispatch(text);
        else
            client.ApplyState(parsed);
        rows = client.GetTargets().size() + client.GetCustomers().size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["forwards"] = static_cast<double>(client.FindLocalPort(kvn::TTechClient::ProxyKey("Kunde 0")) != 0);
    client.Disconnect();
}
// Argument 0: ApplyState of a parsed message; 1: the reader's whole path from the message text.
BENCHMARK(BM_StateDispatchAndCopies)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Wall time of connect + hello + login, and how much of it is this (the client's) thread's CPU.
void BM_ConnectAndLogin(benchmark::State& state) {
    BenchServer server;
    double clientCpu = 0;
    for (auto _ : state) {
        kvn::TTechClient client(21000);
        std::string key, error;
        const double before = ThreadCpuMs();
        if (!client.Connect(server.Url(), key, error) || !client.Login("bench", "Bench-Passwort-1", error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        clientCpu += ThreadCpuMs() - before;
        state.PauseTiming();
        client.Disconnect();
        state.ResumeTiming();
    }
    state.counters["client_cpu_ms"] = benchmark::Counter(clientCpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ConnectAndLogin)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
