#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kvn {

// An auto-reset event: Set wakes one waiter (or the next one to wait); a successful Wait resets it.
class TAutoResetEvent {
  public:
    void Set();
    // Waits up to timeoutMs; true when the event was set.
    bool Wait(uint32_t timeoutMs);

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signaled_ = false;
};

}  // namespace kvn
