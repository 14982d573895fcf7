#pragma once

#include <cstdint>

namespace kvn {

// Ctrl-C and SIGTERM as a request to end, taken by one waiting thread instead of a handler.
// Construct it on the main thread before any other thread starts: threads started later inherit
// the blocked signals, so only Wait ever sees them.
class TStopSignals {
  public:
    TStopSignals();
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // Waits up to ms milliseconds; true when SIGINT or SIGTERM arrived.
    bool Wait(int64_t ms);
};

}  // namespace kvn
