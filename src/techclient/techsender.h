#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/thread.h"

namespace kvn {

class TWsConn;
class TSecureChannel;

// The one thread that writes to the server. Messages of the views go ahead of queued tunnel
// traffic, so a request waits at most for the frame being sent; tunnel messages ("open", data,
// "close") keep their order among themselves. Frames are sealed here, just before they are sent,
// so the channel's counter follows the order on the wire. No caller ever waits for the network.
class TTechSender {
  public:
    // Queued tunnel bytes beyond which HasTunnelRoom is false.
    static constexpr size_t kTunnelQueueBytes = 2 * 1024 * 1024;

    // onRoom runs on the sender thread when the tunnel queue has room again after HasTunnelRoom
    // said no; it must not block.
    TTechSender(TWsConn& ws, TSecureChannel& channel, std::function<void()> onRoom);
    ~TTechSender();
    TTechSender(const TTechSender&) = delete;
    TTechSender& operator=(const TTechSender&) = delete;

    bool Start();
    // Ends the thread; what is still queued is dropped. Close the connection first when the
    // thread may be waiting in a send.
    void Stop();

    // Waits until the messages queued so far are sent, at most limitMs; false when time ran out or
    // the line failed. Tunnel traffic does not count.
    bool FlushMessages(uint32_t limitMs);

    // Each false when the sender has stopped or a send failed.
    bool SendMessage(std::string text);
    bool QueueTunnelMessage(std::string text);
    bool QueueTunnelData(int32_t sid, std::string_view bytes);
    bool HasTunnelRoom();

  private:
    struct TItem {
        bool data = false;
        int32_t sid = 0;
        std::string bytes;
    };

    bool Queue(std::deque<TItem>& queue, TItem item);
    void Execute();

    TWsConn& ws_;
    TSecureChannel& channel_;
    const std::function<void()> onRoom_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::condition_variable messagesSent_;
    std::deque<TItem> urgent_;
    std::deque<TItem> tunnel_;
    size_t tunnelBytes_ = 0;
    bool roomWanted_ = false;
    bool sendingMessage_ = false;
    bool stopping_ = false;
    bool failed_ = false;
    TKvnThread thread_;
};

}  // namespace kvn
