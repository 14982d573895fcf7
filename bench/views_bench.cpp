// Refresh ticks of the connections and customers tabs: 2,000 customers with 5,000 targets (every
// customer expanded) and a few waiting pairings, rebuilt from a copy of the state as the refresh
// tick does, and painted offscreen. Goals: a changed tick at most 5 ms, an unchanged one 0.5 ms
// without a paint. The state path goes from the message text through the protocol client to both
// views: at most 10 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <memory>
#include <utility>

#include "benchserver.h"
#include "clientform/connections/connectionsview.h"
#include "clientform/customers/customersview.h"
#include "clientform/window/clientareas.h"
#include "clientform/window/frmclient.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/kvngrid.h"
#include "largestate.h"
#include "support/paintcounter.h"
#include "support/tempdir.h"
#include "techclient/statereader.h"

namespace {

using kvntest::PaintCounter;

using namespace kvn;

constexpr int kCustomers = 2000;
constexpr int kTargets = 5000;
constexpr int kPairs = 5;
constexpr TLocalTime kSince = 20000LL * 86400 + 8 * 3600;

// Customers alternate between two and three targets; the generation moves the byte counters of
// every tenth target and the dial-in PINs' countdown, as a new state from the server does.
TViewState MakeState(int generation) {
    static_assert(kCustomers / 2 * (2 + 3) == kTargets);
    TViewState state;
    state.isAdmin = true;
    static const char* const kModes[] = {"perm", "dialin", "devices"};
    for (int c = 0; c < kCustomers; ++c) {
        const std::string name = "Kunde " + std::to_string(c) + " GmbH";
        TTechCustomer customer;
        customer.cid = "K-" + std::to_string(c);
        customer.name = name;
        customer.mode = kModes[c % 3];
        customer.number = "+49 30 " + std::to_string(1000000 + c);
        customer.peer = "198.51.100." + std::to_string(c % 250 + 1);
        customer.updated = "05.03.2024 14:07";
        customer.pbx = "13r3 sr12 [13.4711/131917/" + std::to_string(c % 2 ? 800 : 601) + "]";
        customer.appver = c % 7 ? "1.12.3" : "1.11.0";
        customer.appinfo =
            R"({"product":"IP811","pbxsignal":true,"services":true,"apps":true,"upd":true,"branch":"13r3"})";
        customer.connected = true;
        if (customer.mode == "dialin") {
            customer.otp = std::to_string(100000 + c);
            customer.otpLeft = 300 - generation;
        }
        state.customers.push_back(customer);
        const int targets = c % 2 ? 3 : 2;
        for (int t = 0; t < targets; ++t) {
            const int index = static_cast<int>(state.targets.size());
            TTargetInfo target;
            target.tid = c + 1;
            target.customer = name;
            target.peer = "anna";
            target.secure = true;
            target.mode = customer.mode;
            target.since = kSince;
            target.has = true;
            target.tname = t == 0 ? "PBX" : "Ziel " + std::to_string(t);
            target.rhost = "t" + std::to_string(t) + ".kunde-" + std::to_string(c) + ".demo";
            target.rport = 80;
            target.addr = target.rhost + ":80";
            target.lport = static_cast<uint16_t>(8443 + index);
            target.pport = static_cast<uint16_t>(20000 + c);
            target.bin = 1024LL * index + (index % 10 == 0 ? generation : 0);
            target.bout = 7LL * index + (index % 10 == 0 ? generation : 0);
            target.pbx = customer.pbx;
            target.appver = customer.appver;
            state.targets.push_back(std::move(target));
        }
    }
    for (int p = 0; p < kPairs; ++p) {
        TPairInfo pair;
        pair.tid = 100000 + p;
        pair.customer = "Neukunde " + std::to_string(p);
        pair.code = std::to_string(482913 + p);
        pair.since = kSince;
        state.pairs.push_back(pair);
    }
    return state;
}

// The main window, not logged in, with the given tab showing and every customer expanded.
struct TWindow {
    explicit TWindow(bool connectionsTab, const QString& nameEnd = " GmbH")
        : form(dir.path(), TfrmClient::TStart::NoLogin) {
        for (int c = 0; c < kCustomers; ++c)
            form.Areas().ViewContext().expandedCustomers.append("Kunde " + QString::number(c) + nameEnd);
        form.ShowPage(connectionsTab ? TfrmClient::TPage::Connections : TfrmClient::TPage::Customers);
        form.showNormal();
        form.resize(1420, 900);
    }
    // Both views from one copy of the state, then the paints that follow. A changed state is a new
    // copy, filled as the views' copies of the protocol client's lists are: into the copy before
    // the last once no view holds it, which reuses its storage. While nothing changed the tick hands
    // on the last one.
    void Tick(const TViewState& state, bool changed = true) {
        if (changed || !copy) {
            std::shared_ptr<TViewState> next = std::move(spare);
            if (!next || next.use_count() != 1) next = std::make_shared<TViewState>();
            *next = state;
            spare = std::exchange(copy, std::move(next));
        }
        Show(copy);
    }
    void Show(const TViewStatePtr& state) {
        form.Areas().Connections().Rebuild(state);
        form.Areas().Customers().Rebuild(state);
        QApplication::processEvents();
    }
    // Runs events until 100 ms passed without another paint (first paint, width measurement).
    void Settle() {
        QElapsedTimer quiet;
        quiet.start();
        for (int seen = -1; quiet.elapsed() < 100;) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            const int now = connectionsPaints.paints + customersPaints.paints;
            if (now != seen) {
                seen = now;
                quiet.restart();
            }
        }
    }

    kvntest::TempDir dir;
    TfrmClient form;
    std::shared_ptr<TViewState> copy, spare;
    PaintCounter connectionsPaints{form.Areas().Connections().grid->viewport()};
    PaintCounter customersPaints{form.Areas().Customers().grid->viewport()};
};

void RunTicks(benchmark::State& state, bool changing) {
    const TViewState states[] = {MakeState(0), MakeState(1)};
    TWindow window(state.range(0) != 0);
    // The connections view marks older apps by the newest version of the tick before.
    window.Tick(states[0]);
    window.Tick(states[0]);
    window.Settle();
    window.connectionsPaints.paints = window.customersPaints.paints = 0;
    int generation = 0;
    for (auto _ : state) {
        if (changing) generation ^= 1;
        window.Tick(states[generation], changing);
    }
    state.counters["rows"] =
        window.form.Areas().Connections().VisibleCount() + window.form.Areas().Customers().VisibleCount();
    state.counters["paints/tick"] = benchmark::Counter(
        window.connectionsPaints.paints + window.customersPaints.paints, benchmark::Counter::kAvgIterations);
}

void BM_ChangedTick(benchmark::State& state) {
    RunTicks(state, true);
}
BENCHMARK(BM_ChangedTick)->ArgName("connectionsTab")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_UnchangedTick(benchmark::State& state) {
    RunTicks(state, false);
}
BENCHMARK(BM_UnchangedTick)->ArgName("connectionsTab")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The large state message with the dial-in customers' PINs counting down and every tenth target's
// counters moving by the generation.
std::string StateText(int generation) {
    nlohmann::json state = nlohmann::json::parse(kvnbench::LargeState());
    int index = 0;
    for (nlohmann::json& customer : state["customers"])
        if (customer["mode"] == "dialin") {
            customer["otp"] = std::to_string(100000 + index++);
            customer["otpLeft"] = 300 - generation;
        }
    index = 0;
    for (nlohmann::json& row : state["rows"])
        if (index++ % 10 == 0) row["bin"] = row["bin"].get<int64_t>() + generation;
    return state.dump();
}

// The whole path of a state: the message text through the protocol client's dispatch, the views'
// copy of the applied state, both views and their paints. Argument 1 alternates two states (as
// kvn-devserver's countdown does), 0 sends the same text again.
void BM_StatePath(benchmark::State& state) {
    kvnbench::BenchServer server;
    TTechClient client(20000);
    std::string key, error;
    if (!client.Connect(server.Url(), key, error) || !client.Login("bench", "Bench-Passwort-1", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    server.Control(R"({"cmd":"silent","on":true})");
    std::string texts[] = {StateText(0), StateText(1)};
    for (std::string& text : texts) text.reserve(text.size() + kvn::kStateTextPadding);  // as received
    TWindow window(true, QString());
    TViewStateSource states;
    const auto tick = [&](int generation) {
        client.Dispatch(texts[generation]);
        window.Show(states.Take(client));
    };
    for (int i = 0; i < 3; ++i) tick(0);  // the first state opens the local ports
    window.Settle();
    const bool changing = state.range(0) != 0;
    int generation = 0;
    for (auto _ : state) {
        if (changing) generation ^= 1;
        tick(generation);
    }
    state.counters["rows"] =
        window.form.Areas().Connections().VisibleCount() + window.form.Areas().Customers().VisibleCount();
    client.Disconnect();
}
BENCHMARK(BM_StatePath)->ArgName("changing")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kvn::SetLanguage("de");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
