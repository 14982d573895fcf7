/*
 * Starts threads and keeps each in a list until it is joined, using a flag set after the body to
 * tell which have finished.
 */
#include "devserver/net/threadgroup.h"

namespace kvn::dev {

bool TThreadGroup::Spawn(std::function<void()> body) {
    std::lock_guard<std::mutex> guard(lock_);
    ReapLocked();
    auto item = std::make_unique<TItem>();
    TItem* raw = item.get();
    // The raw pointer stays valid in the thread because an item is destroyed only after its Join.
    if (!raw->thread.Start([raw, body = std::move(body)] {
            body();
            raw->done = true;
        }))
        return false;
    items_.push_back(std::move(item));
    return true;
}

void TThreadGroup::JoinAll() {
    std::list<std::unique_ptr<TItem>> all;
    {
        std::lock_guard<std::mutex> guard(lock_);
        all.swap(items_);
    }
    // Joins run without the lock, so a body still running may call Spawn.
    for (auto& item : all) item->thread.Join();
}

void TThreadGroup::ReapLocked() {
    for (auto it = items_.begin(); it != items_.end();) {
        if ((*it)->done) {
            (*it)->thread.Join();  // returns at once: the body has finished
            it = items_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace kvn::dev
