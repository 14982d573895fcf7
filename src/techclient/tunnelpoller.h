#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pollset.h"
#include "platform/thread.h"
#include "techclient/techforward.h"

namespace kvn {

class TTechSender;

struct TTunnelSettings {
    uint32_t OpenWaitMs = 15000;  // relay anyway when "opened" does not come
    uint32_t StallMs = 15000;     // a local peer that takes nothing this long is shut down
    TPendingLimits Pending;
    // Bytes for a connection whose queue (or all queues together) is full hold up the reader, and
    // so every tunnel, only while local peers keep taking bytes (the connection's own peer when its
    // own queue is full) within ProgressWindowMs, and not for longer than RoomWaitMs; then the
    // connection counts as overflowed. A peer that is briefly slower than the server loses
    // nothing; one that has stopped is cut off.
    int64_t ProgressWindowMs = 3000;
    int64_t RoomWaitMs = 10000;
};

// The one thread that serves every local tunnel socket: it accepts on the forwards' listeners,
// reads what local programs send while the sender has room, and writes what the server sent as far
// as each socket takes it. It never waits on a single socket, so a local program that stops
// reading holds up only its own connection, and only until the stall limit. It lives as long as
// the protocol client; the sender is that of the current server connection.
class TTunnelPoller {
  public:
    // log receives display lines (a refused connection); it is called without any lock held.
    TTunnelPoller(const std::atomic<bool>& loggedIn, std::atomic<int32_t>& connCounter,
                  TTunnelSettings settings, std::function<void(const std::string&)> log);
    ~TTunnelPoller();
    TTunnelPoller(const TTunnelPoller&) = delete;
    TTunnelPoller& operator=(const TTunnelPoller&) = delete;

    bool Start();  // once; true when the thread runs
    // Ends the thread and closes every tunnel connection without sending "close".
    void Stop();

    // The connection's sender, or nullptr once it is gone. A sender handed out stays alive as
    // long as a pass of the poller still uses it.
    void SetSender(std::shared_ptr<TTechSender> sender);
    // Closes every tunnel connection at once, without "close" (the server connection has ended).
    void EndAll();

    // A forward already handed to RemoveListeners (by another thread) is not taken up.
    void AddListener(std::shared_ptr<TTechForward> forward);
    // When this returns the poller no longer touches the forwards' sockets. Not on the poller thread.
    void RemoveListeners(const std::vector<std::shared_ptr<TTechForward>>& forwards);

    // From the reader: received tunnel bytes, "opened", "close", and the loss of the connection
    // (every connection ends without "close" once its received bytes are written).
    void Deliver(int32_t sid, std::string_view bytes);
    void Opened(int32_t sid);
    void ServerClose(int32_t sid);
    void CloseAll();

    // Any thread: look at the sockets again (the sender has room, a queue changed).
    void Wake() { pollSet_.Wake(); }
    size_t ConnCount() const;
    size_t PendingBytes() const { return pendingTotal_; }

  private:
    void Execute();
    uint32_t Watch(const std::vector<std::shared_ptr<TTechConn>>& conns, bool room, int64_t now);
    void AcceptConns(TTechSender* sender, const TTechForward& forward, TSocket listener);
    bool OwnUsersConnection(TSocket accepted, uint16_t localPort);
    void AcceptConn(TTechSender* sender, TSocket socket, uint16_t remotePort);
    bool ServeConn(TTechSender* sender, const std::shared_ptr<TTechConn>& conn, const TPollEntry& entry,
                   int64_t now);
    void ReadLocal(TTechSender* sender, const std::shared_ptr<TTechConn>& conn);
    bool EndConn(TTechSender* sender, const std::shared_ptr<TTechConn>& conn, bool sendClose);
    std::shared_ptr<TTechConn> FindConn(int32_t sid) const;
    bool Relaying(const TTechConn& conn, int64_t now) const;

    const std::atomic<bool>& loggedIn_;
    std::atomic<int32_t>& connCounter_;
    const TTunnelSettings settings_;
    const std::function<void(const std::string&)> log_;
    TPollSet pollSet_;
    std::atomic<size_t> pendingTotal_{0};
    // The reader waits here for local peers to take queued bytes when queues are full.
    std::atomic<int64_t> lastDrain_{0};
    std::mutex drainLock_;
    std::condition_variable drained_;

    mutable std::mutex lock_;  // what follows up to the thread
    std::shared_ptr<TTechSender> sender_;
    std::map<int32_t, std::shared_ptr<TTechConn>> conns_;
    std::vector<std::shared_ptr<TTechForward>> listeners_;
    std::condition_variable passed_;
    uint64_t passes_ = 0;  // finished passes of the poll loop
    bool stopping_ = false;
    bool running_ = false;
    bool loopEnded_ = false;  // the poll loop returned (stopped, or its wait failed)

    // The poller thread's own.
    std::vector<std::shared_ptr<TTechConn>> watched_;  // the connection of each entry after the listeners
    std::vector<const TTechForward*> listening_;       // the forward of each listening entry
    std::vector<TPollEntry> entries_;
    std::string readBuffer_;
    TKvnThread thread_;
};

}  // namespace kvn
