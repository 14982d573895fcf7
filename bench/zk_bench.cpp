// Key rotation of the credential vault with 2,000 customers of 300 bytes each, on loopback
// against kvn-devserver in this process: fetch, decrypt, re-encrypt, wrap and store. Goal: 1 s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "devserver/core/control.h"
#include "devserver/core/server.h"
#include "devserver/store/timetext.h"
#include "devserver/store/totp.h"
#include "kvncryptb/random.h"
#include "platform/tick.h"
#include "techclient/techclient.h"

namespace {

// Used both in the generated scenario and in the loop that stores the texts, so each rotation has
// exactly this many entries to re-encrypt.
constexpr int kCustomers = 2000;
constexpr size_t kTextBytes = 300;

// Polls every 5 ms for up to 10 seconds. The check after the loop catches a condition that became
// true during the last sleep.
bool WaitUntil(const std::function<bool()>& condition) {
    for (uint64_t end = kvn::TickMs() + 10000; kvn::TickMs() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

void BM_ZkRotate(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kvn-zkbench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the server is given its path.
    std::ofstream(dir / "scenario.json")
        << R"({"generate": {"customers": )" << kCustomers << R"(, "targets": 0}})";
    kvn::dev::TDevOptions options;
    options.port = 0;
    options.dataDir = (dir / "data").string();
    options.scenario = (dir / "scenario.json").string();
    options.pbkdf2Iterations = 1000;
    kvn::dev::TDevServer server(options, [](const std::string&) {});
    std::string error, key, raw;
    if (!server.Start(error)) return state.SkipWithError(error.c_str());
    kvn::dev::TControl control(server);
    const auto account = nlohmann::json::parse(control.Execute(
        R"({"cmd":"account","user":"bench","pass":"Bench-Passwort-1","role":"admin","totp":true})"));
    // The account reply carries the secret as Base32 text, while TotpCode is given the decoded
    // bytes.
    kvn::dev::Base32Decode(account.value("secret", ""), raw);

    kvn::TTechClient client(22000);
    client.Connect(server.Url(), key, error);
    client.Login("bench", "Bench-Passwort-1", error);
    if (!client.LoginCode(kvn::dev::TotpCode(raw, kvn::dev::UnixNow() / kvn::dev::kTotpStepSeconds), error))
        return state.SkipWithError(error.c_str());
    client.SetDeviceKey(kvn::RandomHex(32), "Bench-PC");
    std::string changed, by, priv, text;
    for (int i = 1; i <= kCustomers; ++i) {
        char name[32];
        // Five digits with leading zeros: i = 1 gives "Kunde 00001", i = 2000 gives "Kunde 02000".
        std::snprintf(name, sizeof name, "Kunde %05d", i);
        // Each random byte becomes two hex digits, so half of kTextBytes yields the full 300
        // characters.
        if (!client.SetCredentials(name, kvn::RandomHex(kTextBytes / 2), nullptr, changed, by, error))
            return state.SkipWithError(error.c_str());
    }
    kvn::TTechClient::NewRecoveryKey(text, priv);
    // ZkInit alone is not enough to start: the data key arrives separately, and the first rotation
    // needs it in the client.
    if (!client.ZkInit(priv, nullptr, error) || !WaitUntil([&] { return client.HasDataKey(); }))
        return state.SkipWithError(error.c_str());
    for (auto _ : state) {
        if (!client.ZkRotate({}, nullptr, error))
            return state.SkipWithError(error.c_str());  // no other PC keeps it
        // The new key comes with the "zk" message ahead of the answer; the next round needs it.
        state.PauseTiming();
        WaitUntil([&] { return client.HasDataKey(); });
        state.ResumeTiming();
    }
    // The server's data directory lies below dir, so client and server have to be finished before
    // the tree is removed.
    client.Disconnect();
    server.Stop();
    fs::remove_all(dir);
}
// Each repetition runs the whole function again with a fresh server and times five rotations. Real
// time counts because much of the work happens outside the benchmark's own thread.
BENCHMARK(BM_ZkRotate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
