#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/event.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace kvn {

class TTechClient;

// One local listening port on 127.0.0.1; each accepted connection becomes a tunnel connection.
class TTechForward {
public:
    TTechForward(TTechClient& client, std::string key, TSocket listenSocket, uint16_t localPort,
                 uint16_t remotePort);
    ~TTechForward();

    bool Start();
    // Ends a blocked accept and the thread; then waits for it and closes the socket.
    void Stop();

    const std::string Key;
    const uint16_t LocalPort;
    std::atomic<uint16_t> RemotePort;

private:
    void Execute();

    TTechClient& client_;
    const TSocket listenSocket_;
    std::atomic<bool> terminated_{false};
    TKvnThread thread_;
};

// One accepted local TCP connection, relayed through the server as stream Sid.
struct TTechConn {
    TTechConn(TSocket socket, int32_t sid, uint16_t remotePort) : Socket(socket), Sid(sid), RemotePort(remotePort) {}

    const TSocket Socket;
    const int32_t Sid;
    const uint16_t RemotePort;
    TAutoResetEvent OpenedEvent;
    std::atomic<bool> Stop{false};          // the server sent "close"
    std::atomic<bool> ServerClosed{false};  // "close" from the server or the connection is gone
};

}  // namespace kvn
