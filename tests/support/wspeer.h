#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kvnnet/wsconn.h"
#include "kvnnet/wsframe.h"
#include "platform/socket.h"
#include "platform/thread.h"

struct ssl_st;

namespace kvntest {

// The server side of one accepted test connection, plain or TLS. Reads time out after a few
// seconds, so a client that misbehaves fails the test instead of hanging it.
class TWsPeerConn {
  public:
    TWsPeerConn(kvn::TSocket socket, ssl_st* tls) : socket_(socket), tls_(tls) {}

    bool ReadExact(void* buffer, size_t count);
    bool Write(std::string_view data);

    // Reads up to and including the blank line that ends an HTTP header; empty on failure.
    std::string ReadHeader();
    // Reads the upgrade request into Request and answers "101 Switching Protocols".
    bool Upgrade();

    bool ReadFrame(kvn::TWsFrame& frame);
    // Server frames are not masked unless asked.
    bool SendFrame(uint8_t opcode, std::string_view payload, bool fin = true, bool mask = false);

    // True when the client ends the stream without sending anything more.
    bool ReadsEndOfStream();

    std::string Request;     // the upgrade request as received
    std::string ServerName;  // the TLS server name indication, if any

  private:
    kvn::TSocket socket_;
    ssl_st* tls_;
};

// A WebSocket server on 127.0.0.1 (port chosen by the system) that accepts one connection and runs
// a script with it on its own thread. With tls, it speaks TLS with a self-signed certificate made at
// run time.
class TWsTestPeer {
  public:
    using TScript = std::function<void(TWsPeerConn&)>;

    explicit TWsTestPeer(TScript script, bool tls = false);
    ~TWsTestPeer();
    TWsTestPeer(const TWsTestPeer&) = delete;
    TWsTestPeer& operator=(const TWsTestPeer&) = delete;

    uint16_t Port() const { return port_; }
    // Waits until the script has finished and the connection is closed.
    void Wait() { thread_.Join(); }

  private:
    void Serve(const TScript& script, bool tls);

    kvn::TSocket listener_ = kvn::kNoSocket;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    kvn::TKvnThread thread_;
};

// A client connection to 127.0.0.1:port, upgraded with path "/"; nullptr when the upgrade fails.
// Throws like TWsConn's constructor.
std::unique_ptr<kvn::TWsConn> ConnectUpgraded(uint16_t port, bool secure);

}  // namespace kvntest
