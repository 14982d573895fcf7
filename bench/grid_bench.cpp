// Refresh ticks of a customer-sized grid: 2,000 customers with 5,000 further targets below them
// (7,000 tree rows), painted offscreen, with all rows handed over or only the changed ones in
// place. A changed tick must stay well inside the 500 ms refresh cycle; an unchanged one must not
// paint at all.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include "kvnlang/kvnlang.h"
#include "kvnui/kvngrid.h"
#include "support/paintcounter.h"

namespace {

using kvntest::CountingGrid;

using kvn::TKvnColors;
using kvn::TKvnGrid;
using kvn::TKvnInts;
using kvn::TKvnMatrix;
using kvn::TKvnStrings;

constexpr int kCustomers = 2000;
constexpr int kChildren = 5000;

// What a view hands the grid on one tick.
struct Tick {
    TKvnMatrix rows;
    TKvnColors colors;
    TKvnInts dots, kinds, actions, bold;
    TKvnStrings hints;
};

// Customers alternate between two and three further targets (5,000 in all); the generation moves
// the byte counters of every tenth row, as the traffic through open tunnels does.
Tick MakeTick(int generation) {
    static_assert(kCustomers / 2 * (2 + 3) == kChildren);
    Tick tick;
    for (int c = 0; c < kCustomers; ++c) {
        const int further = c % 2 == 0 ? 2 : 3;
        const std::string name = "Kunde " + std::to_string(c) + " GmbH";
        for (int t = 0; t <= further; ++t) {
            const int row = static_cast<int>(tick.rows.size());
            const int traffic = row % 10 == 0 ? generation : 0;
            tick.rows.push_back({t == 0 ? name : "", t == 0 ? "verbunden" : "",
                                 "10.0.0." + std::to_string(c % 250), "PBX " + std::to_string(t),
                                 "https://172.16." + std::to_string(c % 250) + ".1",
                                 std::to_string(8443 + row), std::to_string(1024 * row + traffic) + " B",
                                 std::to_string(row * 7 + traffic) + " B", "IP811", "13r3", "1.0.7", "", ""});
            tick.colors.push_back({});
            tick.dots.push_back(t == 0 ? 0 : -1);
            tick.kinds.push_back(t == 0 ? kvn::rkExpanded : kvn::rkChild);
            tick.actions.push_back(t == 0 ? 1 : 0);
            tick.bold.push_back(t == 0 ? 1 : 0);
            tick.hints.push_back("Letzte Adresse des Kunden: 10.0.0." + std::to_string(c % 250));
        }
    }
    return tick;
}

void SetUpGrid(TKvnGrid& grid) {
    grid.SetColumns({"Kunde", "Zustand", "Adresse", "Ziel", "URL", "Port", "Gesendet", "Empfangen", "Typ",
                     "Version", "App", "Aktionen", "Stand"},
                    {200, 100, 110, 90, 200, 70, 90, 90, 70, 70, 70, 60, 80}, {});
    grid.SetActions(11, {0xE70B}, {"\xE2\x9C\x8E"}, {"Zugangsdaten …"}, -1);
    grid.SetStretchLast(true);
    grid.resize(1400, 800);
    grid.show();
}

// Runs events until the grid has painted and 50 ms passed without another paint, so the first
// paint and the width measurement it sets off are over.
void Settle(CountingGrid& grid) {
    QElapsedTimer quiet;
    quiet.start();
    for (int seen = 0; grid.paints == 0 || quiet.elapsed() < 50;) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (grid.paints != seen) {
            seen = grid.paints;
            quiet.restart();
        }
    }
}

// Hands the tick over the way a view does: fresh arrays, moved in.
void Feed(TKvnGrid& grid, Tick tick) {
    grid.SetRows(std::move(tick.rows), std::move(tick.colors), std::move(tick.dots));
    grid.SetRowKinds(std::move(tick.kinds));
    grid.SetActionMasks(std::move(tick.actions));
    grid.SetBusyMasks({});
    grid.SetBoldMasks(std::move(tick.bold));
    grid.SetRowHints(2, std::move(tick.hints));
}

// The rows of the tick that MakeTick's generation changes (every tenth), as a view hands them over
// in place.
std::vector<std::pair<int, kvn::TKvnRow>> ChangedRows(const Tick& tick) {
    std::vector<std::pair<int, kvn::TKvnRow>> changed;
    for (size_t row = 0; row < tick.rows.size(); row += 10)
        changed.emplace_back(static_cast<int>(row),
                             kvn::TKvnRow{tick.rows[row], tick.colors[row], tick.dots[row], tick.actions[row],
                                          0, tick.bold[row], tick.hints[row]});
    return changed;
}

// Runs the ticks: the copy a view would build is made outside the timing, setting and painting
// are timed. In place, only the changed rows are handed over.
void RunTicks(benchmark::State& state, bool changing, bool inPlace = false) {
    const Tick ticks[] = {MakeTick(0), MakeTick(1)};
    CountingGrid grid;
    SetUpGrid(grid);
    Feed(grid, ticks[0]);
    Settle(grid);
    grid.paints = 0;
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (changing) generation ^= 1;
        Tick tick = inPlace ? Tick() : ticks[generation];
        auto changed = inPlace ? ChangedRows(ticks[generation]) : std::vector<std::pair<int, kvn::TKvnRow>>();
        state.ResumeTiming();
        if (inPlace)
            for (auto& [row, data] : changed) grid.SetRow(row, std::move(data));
        else
            Feed(grid, std::move(tick));
        QApplication::processEvents();
    }
    state.counters["paints/tick"] = benchmark::Counter(grid.paints, benchmark::Counter::kAvgIterations);
}

void BM_ChangedTick(benchmark::State& state) {
    kvn::SetLanguage(state.range(0) ? "en" : "de");
    kvn::LoadTable();
    RunTicks(state, true);
    kvn::SetLanguage("de");
}
BENCHMARK(BM_ChangedTick)->ArgName("english")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same change handed over as the views do when only some rows differ.
void BM_ChangedTickInPlace(benchmark::State& state) {
    RunTicks(state, true, true);
}
BENCHMARK(BM_ChangedTickInPlace)->Unit(benchmark::kMillisecond);

void BM_UnchangedTick(benchmark::State& state) {
    RunTicks(state, false);
}
BENCHMARK(BM_UnchangedTick)->Unit(benchmark::kMillisecond);

// The one-time cost: the first paint measures every cell for the column widths.
void BM_FirstPaintWithAutoSize(benchmark::State& state) {
    const Tick tick = MakeTick(0);
    int paints = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = std::make_unique<CountingGrid>();
        SetUpGrid(*grid);
        Settle(*grid);
        grid->paints = 0;
        Tick copy = tick;
        state.ResumeTiming();
        Feed(*grid, std::move(copy));
        QApplication::processEvents();
        state.PauseTiming();
        paints += grid->paints;
        grid.reset();
        state.ResumeTiming();
    }
    state.counters["paints/set"] = benchmark::Counter(paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstPaintWithAutoSize)->Unit(benchmark::kMillisecond);

void BM_SortOrder(benchmark::State& state) {
    const Tick tick = MakeTick(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(kvn::SortOrder(tick.rows, {static_cast<int>(state.range(0)), false}));
}
BENCHMARK(BM_SortOrder)->ArgName("column")->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
