#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/thread.h"

namespace kvn::dev {

// Sends the latest of a series of messages (the periodic state) on a thread of its own, so that a
// technician who stops reading holds up only his own messages. A message still waiting when a
// newer one is offered is replaced by it.
class TLatestSender {
  public:
    using TSend = std::function<void(const nlohmann::json&)>;

    explicit TLatestSender(TSend send) : send_(std::move(send)) {}
    ~TLatestSender() { Stop(); }
    TLatestSender(const TLatestSender&) = delete;
    TLatestSender& operator=(const TLatestSender&) = delete;

    // False when the system gives no thread.
    bool Start();
    void Offer(nlohmann::json message);
    // Drops what waits and joins the thread once a send in progress has ended.
    void Stop();

  private:
    void Loop();

    const TSend send_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::optional<nlohmann::json> waiting_;  // under lock_
    bool stopping_ = false;                  // under lock_
    TKvnThread thread_;
};

}  // namespace kvn::dev
