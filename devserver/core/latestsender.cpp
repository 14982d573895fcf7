/*
 * Offer fills a one-message slot and wakes the loop, which empties the slot and sends. Stop is
 * final, since stopping_ is not reset and later offers are dropped.
 */
#include "devserver/core/latestsender.h"

namespace kvn::dev {

bool TLatestSender::Start() {
    return thread_.Start([this] { Loop(); });
}

void TLatestSender::Offer(nlohmann::json message) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_) return;
        waiting_ = std::move(message);
    }
    wake_.notify_one();
}

void TLatestSender::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        waiting_.reset();
    }
    wake_.notify_one();
    thread_.Join();
}

void TLatestSender::Loop() {
    for (;;) {
        nlohmann::json message;
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || waiting_.has_value(); });
            if (stopping_) return;
            message = std::move(*waiting_);
            waiting_.reset();
        }
        // Sent with the lock released, so Offer does not wait for a slow receiver and can refill
        // the slot meanwhile.
        send_(message);
    }
}

}  // namespace kvn::dev
