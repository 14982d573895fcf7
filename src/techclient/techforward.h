#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/socket.h"

namespace kvn {

// One local listening port on 127.0.0.1, and the same port on [::1] where the system has IPv6, so
// that no other program can take the "localhost" link's other address; the tunnel poller accepts on
// both. Closes its sockets when freed, which happens only after the poller has let go of them.
struct TTechForward {
    TTechForward(std::string key, TSocket listenSocket, TSocket listenSocket6, uint16_t localPort,
                 uint16_t remotePort);
    ~TTechForward();
    TTechForward(const TTechForward&) = delete;
    TTechForward& operator=(const TTechForward&) = delete;

    const std::string Key;
    const TSocket ListenSocket;
    const TSocket ListenSocket6;  // kNoSocket without IPv6
    const uint16_t LocalPort;
    std::atomic<uint16_t> RemotePort;  // targets may change their number
    bool Removed = false;              // under the tunnel poller's lock: it never takes this one (again)
};

// Bounds of the bytes that wait for local sockets: per connection and for all together.
struct TPendingLimits {
    size_t ConnBytes = 16 * 1024 * 1024;
    size_t TotalBytes = 256 * 1024 * 1024;
};

// What became of bytes handed to a tunnel connection.
enum class TDeliverResult {
    Written,    // all went to the socket
    Queued,     // some wait for the socket to take them
    QueueFull,  // nothing taken: the connection's own queue is at its bound
    TotalFull,  // nothing taken: all queues together are at their bound
    Dropped,    // the connection is ending
};

// One accepted local TCP connection, relayed through the server as stream Sid. Only the tunnel
// poller reads from the socket and closes it; the reader thread writes to it, never waiting: what
// the socket does not take at once waits in the connection's own bounded queue.
struct TTechConn {
    TTechConn(TSocket socket, int32_t sid, uint16_t remotePort, int64_t openDeadline)
        : Sid(sid), RemotePort(remotePort), OpenDeadline(openDeadline), socket_(socket) {}

    // Sends what it can at once and queues the rest, within the limits for this connection and for
    // the shared total.
    TDeliverResult Deliver(std::string_view bytes, const TPendingLimits& limits, std::atomic<size_t>& total,
                           int64_t now);
    // Sends queued bytes as far as the socket takes them: the count sent, below 0 when the socket
    // failed.
    int64_t Flush(std::atomic<size_t>& total, int64_t now);
    // Whether bytes wait, and since when the socket last took some of them.
    bool HasPending(int64_t& since);
    // Shuts the socket down and closes it, dropping what is queued. Idempotent.
    void CloseSocket(std::atomic<size_t>& total);
    TSocket Socket();  // kNoSocket once closed

    const int32_t Sid;
    const uint16_t RemotePort;
    const int64_t OpenDeadline;             // relay anyway when "opened" has not come by then
    std::atomic<bool> Opened{false};        // "opened" came (or "close")
    std::atomic<bool> ServerClosed{false};  // "close" from the server or the connection is gone
    std::atomic<bool> Broken{false};        // the local side failed or overflowed: end with "close"

  private:
    std::mutex outLock_;  // the queue and the socket's closing
    TSocket socket_;
    std::string out_;
    size_t outStart_ = 0;
    int64_t lastProgress_ = 0;
};

}  // namespace kvn
