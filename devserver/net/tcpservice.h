#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "devserver/net/threadgroup.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace kvn::dev {

// A listening TCP socket whose connections are each served on a thread of their own. The handler
// gets the accepted socket; the service closes it when the handler returns.
class TTcpService {
  public:
    using THandler = std::function<void(TSocket)>;

    // More connections at once are closed right after accept: a flood cannot exhaust threads.
    static constexpr size_t kMaxConnections = 256;

    explicit TTcpService(THandler handler) : handler_(std::move(handler)) {}
    ~TTcpService() { Stop(); }
    TTcpService(const TTcpService&) = delete;
    TTcpService& operator=(const TTcpService&) = delete;

    // Listens on address:port (port 0: a free one) and starts accepting; false when that fails.
    bool Start(const std::string& address, uint16_t port);
    uint16_t Port() const { return port_; }

    // Stops accepting, shuts every open connection down and waits for the handlers to end.
    void Stop();

  private:
    void AcceptLoop();
    void Serve(TSocket socket);

    THandler handler_;
    TSocket listener_ = kNoSocket;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    TKvnThread acceptThread_;
    std::mutex lock_;
    std::set<TSocket> open_;
    TThreadGroup handlers_;
};

}  // namespace kvn::dev
