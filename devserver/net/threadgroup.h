#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "platform/thread.h"

namespace kvn::dev {

// Threads that end on their own (one per connection or tunnel). Finished ones are joined when the
// next one starts, so the group never grows with the threads that have ended; JoinAll waits for
// the rest.
class TThreadGroup {
  public:
    TThreadGroup() = default;
    ~TThreadGroup() { JoinAll(); }
    TThreadGroup(const TThreadGroup&) = delete;
    TThreadGroup& operator=(const TThreadGroup&) = delete;

    // False when the system refuses a thread; body has not run then.
    bool Spawn(std::function<void()> body);
    // Waits for every thread started so far. The caller makes sure they are ending.
    void JoinAll();

  private:
    struct TItem {
        TKvnThread thread;
        std::atomic<bool> done{false};
    };
    void ReapLocked();

    std::mutex lock_;
    std::list<std::unique_ptr<TItem>> items_;
};

}  // namespace kvn::dev
