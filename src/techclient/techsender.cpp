/*
 * Runs a single thread that takes items from two queues, seals each one and writes it to the
 * connection. Callers append under lock_ and wake the thread through changed_; sealing and sending
 * happen with the lock released. Tunnel bytes are counted while queued, so producers can ask for
 * room and be called back through onRoom_. The first failed send is final: both queues are
 * emptied, the connection is closed and later items are refused.
 */
#include "techclient/techsender.h"

#include <chrono>

#include "kvncryptb/securechannel.h"
#include "kvnnet/wsconn.h"

namespace kvn {

TTechSender::TTechSender(TWsConn& ws, TSecureChannel& channel, std::function<void()> onRoom)
    : ws_(ws), channel_(channel), onRoom_(std::move(onRoom)) {}

TTechSender::~TTechSender() {
    Stop();
}

bool TTechSender::Start() {
    return thread_.Start([this] { Execute(); });
}

void TTechSender::Stop() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    messagesSent_.notify_all();
    if (thread_.Joinable()) thread_.Join();
}

bool TTechSender::FlushMessages(uint32_t limitMs) {
    std::unique_lock lock(lock_);
    return messagesSent_.wait_for(lock, std::chrono::milliseconds(limitMs), [this] {
        // A popped message is no longer in urgent_, so sendingMessage_ keeps the wait going until
        // its send has returned.
        return failed_ || stopping_ || (urgent_.empty() && !sendingMessage_);
    }) && !failed_;
}

bool TTechSender::SendMessage(std::string text) {
    return Queue(urgent_, {false, 0, std::move(text)});
}

bool TTechSender::QueueTunnelMessage(std::string text) {
    return Queue(tunnel_, {false, 0, std::move(text)});
}

bool TTechSender::QueueTunnelData(int32_t sid, std::string_view bytes) {
    return Queue(tunnel_, {true, sid, std::string(bytes)});
}

bool TTechSender::HasTunnelRoom() {
    std::lock_guard lock(lock_);
    if (tunnelBytes_ < kTunnelQueueBytes) return true;
    roomWanted_ = true;
    return false;
}

bool TTechSender::Queue(std::deque<TItem>& queue, TItem item) {
    {
        std::lock_guard lock(lock_);
        if (stopping_ || failed_) return false;
        if (&queue == &tunnel_) tunnelBytes_ += item.bytes.size();
        queue.push_back(std::move(item));
    }
    changed_.notify_one();
    return true;
}

void TTechSender::Execute() {
    std::unique_lock lock(lock_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || !urgent_.empty() || !tunnel_.empty(); });
        if (stopping_) return;
        std::deque<TItem>& queue = urgent_.empty() ? tunnel_ : urgent_;
        TItem item = std::move(queue.front());
        queue.pop_front();
        bool wake = false;
        sendingMessage_ = &queue == &urgent_;
        if (&queue == &tunnel_) {
            tunnelBytes_ -= item.bytes.size();
            // Wakes below half the bound, not at it: producers refused at 2 MiB are called once
            // less than 1 MiB is queued, which avoids a call for every frame.
            wake = roomWanted_ && tunnelBytes_ < kTunnelQueueBytes / 2;
            if (wake) roomWanted_ = false;
        }
        lock.unlock();
        if (wake) onRoom_();
        const std::string frame =
            item.data ? channel_.SealData(item.sid, item.bytes) : channel_.SealMessage(item.bytes);
        const bool sent = ws_.SendText(frame);
        lock.lock();
        // Notifying before the flag is reset works because lock_ is still held, so a waiter checks
        // its condition afterwards.
        if (sendingMessage_ && urgent_.empty()) messagesSent_.notify_all();
        sendingMessage_ = false;
        if (!sent) {
            // The line is broken: the reader notices the closed connection and reports it.
            failed_ = true;
            urgent_.clear();
            tunnel_.clear();
            tunnelBytes_ = 0;
            messagesSent_.notify_all();
            lock.unlock();
            ws_.Close();
            // Producers waiting for room must wake after a failure too; their next queueing call
            // returns false.
            onRoom_();
            return;
        }
    }
}

}  // namespace kvn
