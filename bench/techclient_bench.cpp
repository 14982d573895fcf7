// The protocol client's hot paths against an in-process kvn-devserver on loopback: a large state
// message through the reader's dispatch plus the views' copies, the state reader alone, and
// connect + hello + login.
#include <benchmark/benchmark.h>
#include <time.h>

#include <nlohmann/json.hpp>

#include "benchserver.h"
#include "largestate.h"
#include "techclient/statereader.h"
#include "techclient/techclient.h"

namespace {

using nlohmann::json;

void BM_StateDispatchAndCopies(benchmark::State& state) {
    kvnbench::BenchServer server;
    kvn::TTechClient client(20000);
    std::string key, error;
    if (!client.Connect(server.Url(), key, error) || !client.Login("bench", "Bench-Passwort-1", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    server.Control(R"({"cmd":"silent","on":true})");
    std::string text = kvnbench::LargeState();
    text.reserve(text.size() + kvn::kStateTextPadding);  // as the reader thread keeps it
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
    state.counters["forwards"] =
        static_cast<double>(client.FindLocalPort(kvn::TTechClient::ProxyKey("Kunde 0")) != 0);
    client.Disconnect();
}
// Argument 0: ApplyState of a parsed message; 1: the reader's whole path from the message text (the
// same text each time, so its records are left out as those read before).
BENCHMARK(BM_StateDispatchAndCopies)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The state's lists read from the message text, without applying them. Argument 0: the general path
// (nlohmann::json's document, then the lists from it), as for the texts simdjson refuses; 1: the
// reader straight from the text, every record read (as for the first state); 2: the same text
// again, every record left out as the one returned before at its place.
void BM_StateRead(benchmark::State& state) {
    std::string text = kvnbench::LargeState();
    text.reserve(text.size() + kvn::kStateTextPadding);
    kvn::TStateParser parser;
    const int64_t way = state.range(0);
    size_t rows = 0;
    for (auto _ : state) {
        kvn::TStateLists lists;
        json rest;
        if (way == 1) parser.Forget();
        if (way == 0)
            lists = kvn::ParseStateLists(json::parse(text));
        else if (!kvn::ReadStateMessage(parser, text, lists, rest))
            state.SkipWithError("refused");
        rows = lists.targets.size() + lists.customers.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows read"] = static_cast<double>(rows);
}
BENCHMARK(BM_StateRead)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Wall time of connect + hello + login, and how much of it is this (the client's) thread's CPU.
void BM_ConnectAndLogin(benchmark::State& state) {
    kvnbench::BenchServer server;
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
