// A 64 MiB download through a tunnel, alone and beside a local connection that has stopped
// reading (a browser download paused at its "Save as" question), over ws and wss. Prints the
// median seconds of each and their ratio. Build with -DKVN_BUILD_BENCH=ON, then
//   build-bench/bench/stall_bench [runs, default 7]
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "benchserver.h"
#include "integration/localhttp.h"
#include "techclient/techclient.h"

namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kDownload = 64 * kMiB;
constexpr size_t kStalled = 12 * kMiB;

uint16_t PbxPort(const kvn::TTechClient& client) {
    for (const auto& t : client.GetTargets())
        if (t.customer == "Autohaus Berger" && t.has && t.tname == "PBX") return t.lport;
    return 0;
}

double SecondsFor64MiB(uint16_t port) {
    const auto start = std::chrono::steady_clock::now();
    kvntest::LocalHttp download(port, kvntest::BytesRequest(kDownload));
    const size_t got = download.DrainToEnd();  // header and body; the server closes after the body
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (got < kDownload) throw std::runtime_error("download cut short");
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Measure(bool tls, int runs) {
    kvnbench::BenchServer server(tls);
    kvn::TTechTimeouts timeouts;
    timeouts.LocalSendTimeoutMs = 600000;  // the stalled connection stays for the whole run
    kvn::TTechClient client(static_cast<uint16_t>(tls ? 42000 : 41000), timeouts);
    std::string key, error;
    if (!client.Connect(server.Url(), key, error) || !client.Login("bench", "Bench-Passwort-1", error))
        throw std::runtime_error(error);
    if (!kvntest::Eventually([&] { return PbxPort(client) != 0; }))
        throw std::runtime_error("no tunnel port");
    const uint16_t port = PbxPort(client);
    std::vector<double> alone, beside;
    for (int run = 0; run < runs; ++run) {  // taking turns, so drifts of the host hit both alike
        alone.push_back(SecondsFor64MiB(port));
        kvntest::LocalHttp stalled(port, kvntest::BytesRequest(kStalled));
        kvntest::Eventually([&] { return client.TunnelConnCount() == 1; });
        // Its bytes are through the tunnel before the clock starts: what is measured is the
        // stalled connection's presence, not the extra 12 MiB it fetched.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        beside.push_back(SecondsFor64MiB(port));
    }
    client.Disconnect();
    const double a = Median(alone), b = Median(beside);
    std::cout << (tls ? "wss" : "ws ") << "  alone " << a << " s  beside a stalled reader " << b
              << " s  ratio " << b / a << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    try {
        Measure(false, runs);
        Measure(true, runs);
    } catch (const std::exception& e) {
        std::cerr << "stall_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
