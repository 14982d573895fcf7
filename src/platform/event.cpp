/*
 * Keeps the signal as a flag under a mutex, so a Set before Wait is not lost and several count
 * once.
 */
#include "platform/event.h"

#include <chrono>

namespace kvn {

void TAutoResetEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        signaled_ = true;
    }
    cv_.notify_one();
}

bool TAutoResetEvent::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signaled_; })) return false;
    signaled_ = false;
    return true;
}

}  // namespace kvn
