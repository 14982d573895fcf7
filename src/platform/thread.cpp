/*
 * Runs a function object on a pthread. Create puts the body on the heap and passes its address to
 * Run, which owns it on the new thread and frees it after the call. Join waits and clears
 * started_, so a second Join, or the destructor after it, does nothing.
 */
#include "platform/thread.h"

#include <memory>

namespace kvn {

TKvnThread::~TKvnThread() {
    Join();
}

bool TKvnThread::Create(pthread_t& handle, std::function<void()> body, bool detached) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, kStackSize);
    if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    int rc = pthread_create(&handle, &attr, &TKvnThread::Run, owned.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return false;
    owned.release();  // the thread frees it
    return true;
}

bool TKvnThread::Start(std::function<void()> body) {
    // Starting again before Join would overwrite the handle of a thread still to be joined.
    if (started_) return false;
    started_ = Create(handle_, std::move(body), false);
    return started_;
}

bool TKvnThread::StartDetached(std::function<void()> body) {
    pthread_t handle;
    return Create(handle, std::move(body), true);
}

void* TKvnThread::Run(void* arg) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return nullptr;
}

void TKvnThread::Join() {
    if (!started_) return;
    pthread_join(handle_, nullptr);
    started_ = false;
}

}  // namespace kvn
