/*
 * Measures the load of the server process and its host from /proc, the process clock and the
 * traffic counters, and returns it as one JSON object. Rates come from differences: the
 * constructor takes the first baseline, and each later measurement compares with the previous one
 * and replaces it. Sampling drives everything, as there is no timer here; calls that come too soon
 * reuse the last rates, and history points are added only during a call. One lock covers the
 * baselines, rates and histories.
 */
#include "devserver/core/procstats.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "devserver/store/timetext.h"
#include "platform/tick.h"

namespace kvn::dev {

namespace {

// Shortest span over which rates are computed. It also keeps the divisor in MeasureLocked at one
// second or more.
constexpr uint64_t kMinIntervalMs = 1000;
constexpr size_t kHistoryPoints = 120;

// The number after "key:" in a /proc file of "key: value kB" lines, in bytes; 0 when missing.
int64_t ProcKilobytes(const char* path, const std::string& key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // The colon is part of the comparison, so a longer key that merely begins the same way
        // doesn't match.
        if (!line.starts_with(key + ":")) continue;
        std::istringstream fields(line.substr(key.size() + 1));
        int64_t kb = 0;
        fields >> kb;
        // "VmRSS:   2048 kB" yields 2048 * 1024 = 2097152; the blanks before the number are
        // skipped by the extraction.
        return kb * 1024;
    }
    return 0;
}

// Busy and total jiffies of all CPUs together.
void HostCpu(uint64_t& busy, uint64_t& total) {
    std::ifstream in("/proc/stat");
    std::string cpu;
    uint64_t v[8] = {};
    in >> cpu;
    // The eight fields run from user to steal. The guest times that follow are left out because
    // Linux already counts them in user and nice.
    for (uint64_t& x : v) in >> x;
    total = 0;
    for (uint64_t x : v) total += x;
    busy = total - v[3] - v[4];  // without idle and iowait
}

std::string OsText() {
    std::ifstream release("/etc/os-release");
    std::string line, name = "Linux";
    while (std::getline(release, line)) {
        if (!line.starts_with("PRETTY_NAME=")) continue;
        // 12 is the length of "PRETTY_NAME=". Surrounding quotes are then cut off, and without
        // such a line the name stays "Linux".
        name = line.substr(12);
        if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
    }
    std::ifstream kernel("/proc/sys/kernel/osrelease");
    std::string version;
    std::getline(kernel, version);
    return version.empty() ? name : name + ", Kernel " + version;
}

// Counts only regular files directly in the folder, not those in subfolders. A folder that can't
// be opened gives 0.
int64_t FolderBytes(const std::string& dir) {
    std::error_code ec;
    int64_t sum = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.is_regular_file(ec)) sum += static_cast<int64_t>(entry.file_size(ec));
    return sum;
}

nlohmann::json Series(const std::deque<double>& values) {
    return nlohmann::json(std::vector<double>(values.begin(), values.end()));
}

void Push(std::deque<double>& series, double value) {
    series.push_back(value);
    // Dropping the oldest point keeps a series at 120 entries; with a point every 30 seconds that
    // covers one hour.
    if (series.size() > kHistoryPoints) series.pop_front();
}

}  // namespace

// At least 1 ms is enforced, because a negative interval would become a huge unsigned number and 0
// would add a point at each call.
TProcStats::TProcStats(std::string dataDir, int64_t startedUnix, std::chrono::milliseconds historyInterval)
    : dataDir_(std::move(dataDir)),
      started_(LocalTimeText(startedUnix)),
      os_(OsText()),
      historyMs_(static_cast<uint64_t>(std::max<int64_t>(1, historyInterval.count()))) {
    lastTick_ = lastHistoryTick_ = TickMs();
    lastProcessCpu_ = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    HostCpu(lastHostBusy_, lastHostTotal_);
}

// The caller must hold lock_ and make sure that time has passed since lastTick_, as seconds is a
// divisor.
void TProcStats::MeasureLocked(const TTraffic& traffic, uint64_t now) {
    double seconds = static_cast<double>(now - lastTick_) / 1000.0;
    double processCpu = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    uint64_t busy = 0, total = 0;
    HostCpu(busy, total);
    int64_t rx = traffic.fromCustomers, tx = traffic.toCustomers;
    // Relative to one core: 3 s of CPU time within 2 s gives 150, so several busy threads can
    // exceed 100.
    cpu_ = 100.0 * (processCpu - lastProcessCpu_) / seconds;
    // Without progress in the jiffies, for instance when /proc/stat can't be read, the host load
    // is 0 instead of a division by zero.
    cpuHost_ = total > lastHostTotal_ ? 100.0 * static_cast<double>(busy - lastHostBusy_) /
                                            static_cast<double>(total - lastHostTotal_)
                                      : 0.0;
    rx_ = static_cast<double>(rx - lastRx_) / seconds;
    tx_ = static_cast<double>(tx - lastTx_) / seconds;
    lastTick_ = now;
    lastProcessCpu_ = processCpu;
    lastHostBusy_ = busy;
    lastHostTotal_ = total;
    lastRx_ = rx;
    lastTx_ = tx;
}

nlohmann::json TProcStats::Sample(const TTraffic& traffic, int channels, int64_t logBytes) {
    std::lock_guard<std::mutex> guard(lock_);
    uint64_t now = TickMs();
    if (now - lastTick_ >= kMinIntervalMs) MeasureLocked(traffic, now);
    // A late call adds one point, not one for each missed interval. With an interval below a
    // second, neighbouring points can repeat the same rates.
    if (now - lastHistoryTick_ >= historyMs_) {
        lastHistoryTick_ = now;
        Push(hCpu_, cpu_);
        Push(hRx_, rx_);
        Push(hTx_, tx_);
    }
    // With the error code a failed query doesn't throw; "disk" is then reported as 0.
    std::error_code ec;
    auto space = std::filesystem::space(dataDir_, ec);
    return {{"cpu", cpu_},
            {"cpuHost", cpuHost_},
            {"rx", rx_},
            {"tx", tx_},
            {"mem", ProcKilobytes("/proc/self/status", "VmRSS")},
            {"memTotal", ProcKilobytes("/proc/meminfo", "MemTotal")},
            {"memFree", ProcKilobytes("/proc/meminfo", "MemAvailable")},
            {"rxTotal", traffic.fromCustomers.load()},
            {"txTotal", traffic.toCustomers.load()},
            {"disk", ec ? int64_t{0} : static_cast<int64_t>(space.available)},
            {"db", FolderBytes(dataDir_)},
            {"logSize", logBytes},
            {"channels", channels},
            {"started", started_},
            {"os", os_},
            {"hCpu", Series(hCpu_)},
            {"hRx", Series(hRx_)},
            {"hTx", Series(hTx_)}};
}

}  // namespace kvn::dev
