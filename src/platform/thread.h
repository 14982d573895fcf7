#pragma once

#include <pthread.h>

#include <functional>

namespace kvn {

// A joinable thread with a 4 MiB stack. The owner joins it (or the destructor does).
class TKvnThread {
  public:
    static constexpr size_t kStackSize = 4 * 1024 * 1024;

    TKvnThread() = default;
    ~TKvnThread();
    TKvnThread(const TKvnThread&) = delete;
    TKvnThread& operator=(const TKvnThread&) = delete;

    // Starts body on a new thread; false when the operating system refuses.
    bool Start(std::function<void()> body);
    void Join();
    bool Joinable() const { return started_; }

    // Starts body on a thread of its own that nobody joins; false when the system refuses.
    static bool StartDetached(std::function<void()> body);

  private:
    static void* Run(void* arg);
    static bool Create(pthread_t& handle, std::function<void()> body, bool detached);
    pthread_t handle_{};
    bool started_ = false;
};

}  // namespace kvn
