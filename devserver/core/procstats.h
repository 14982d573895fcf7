#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace kvn::dev {

// Tunnel bytes of the whole server, counted by the tunnels.
struct TTraffic {
    std::atomic<int64_t> fromCustomers{0};
    std::atomic<int64_t> toCustomers{0};
};

// The "stats" object of the state, with real figures of this process and machine where they are
// cheap to get (Linux /proc). Rates and CPU shares cover the time since the previous sample; the
// histories get one point per history interval (30 s unless tests ask for less). Safe from any thread.
class TProcStats {
  public:
    TProcStats(std::string dataDir, int64_t startedUnix,
               std::chrono::milliseconds historyInterval = std::chrono::seconds(30));

    nlohmann::json Sample(const TTraffic& traffic, int channels, int64_t logBytes);

  private:
    void MeasureLocked(const TTraffic& traffic, uint64_t now);

    const std::string dataDir_;
    const std::string started_;
    const std::string os_;
    const uint64_t historyMs_;
    std::mutex lock_;
    uint64_t lastTick_ = 0;
    double lastProcessCpu_ = 0;  // seconds
    uint64_t lastHostBusy_ = 0, lastHostTotal_ = 0;
    int64_t lastRx_ = 0, lastTx_ = 0;
    double cpu_ = 0, cpuHost_ = 0, rx_ = 0, tx_ = 0;
    uint64_t lastHistoryTick_ = 0;
    std::deque<double> hCpu_, hRx_, hTx_;
};

}  // namespace kvn::dev
