#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/socket.h"
#include "platform/tick.h"

namespace kvntest {

inline bool Eventually(const std::function<bool()>& condition, int ms = 10000) {
    for (uint64_t end = kvn::TickMs() + static_cast<uint64_t>(ms); kvn::TickMs() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

inline std::string BytesRequest(size_t bytes) {
    return "GET /bytes/" + std::to_string(bytes) +
           " HTTP/1.1\r\nHost: pbx.berger.demo\r\nConnection: close\r\n\r\n";
}

// A local program's connection to one of the client's tunnel ports.
class LocalHttp {
  public:
    LocalHttp(uint16_t port, const std::string& request) : socket_(kvn::CreateTcpSocket()) {
        ok_ = kvn::ConnectIPv4(socket_, "127.0.0.1", port) &&
              kvn::SendAll(socket_, request.data(), request.size());
        kvn::SetRecvTimeout(socket_, 20000);
    }
    ~LocalHttp() { kvn::CloseSocket(socket_); }
    LocalHttp(const LocalHttp&) = delete;
    LocalHttp& operator=(const LocalHttp&) = delete;

    // Reads until the header and bodyBytes behind it (or, with 0, a whole HTML page) are there or
    // the stream ends; the whole response.
    std::string Response(size_t bodyBytes = 0) {
        std::string response;
        char buffer[65536];
        while (ok_) {
            const size_t end = response.find("\r\n\r\n");
            if (end != std::string::npos && response.size() >= end + 4 + bodyBytes &&
                (bodyBytes > 0 || response.find("</html>") != std::string::npos))
                break;
            const int64_t n = kvn::RecvSome(socket_, buffer, sizeof buffer);
            if (n <= 0) break;
            response.append(buffer, static_cast<size_t>(n));
        }
        return response;
    }
    // Reads until the stream ends; how many bytes came.
    size_t DrainToEnd() {
        size_t total = 0;
        char buffer[65536];
        for (int64_t n; (n = kvn::RecvSome(socket_, buffer, sizeof buffer)) > 0;)
            total += static_cast<size_t>(n);
        return total;
    }
    bool Sent() const { return ok_; }
    kvn::TSocket Socket() const { return socket_; }

  private:
    kvn::TSocket socket_;
    bool ok_ = false;
};

// One HTTP exchange over a fresh local connection; the whole response (header and body).
inline std::string HttpExchange(uint16_t port, const std::string& request, size_t bodyBytes = 0) {
    return LocalHttp(port, request).Response(bodyBytes);
}

// Whether something accepts connections on 127.0.0.1:port.
inline bool LocalPortAccepts(uint16_t port) {
    const kvn::TSocket socket = kvn::CreateTcpSocket();
    const bool connected = kvn::ConnectIPv4(socket, "127.0.0.1", port);
    kvn::CloseSocket(socket);
    return connected;
}

// A port nobody listens on right now: one the system hands out, let go again.
inline uint16_t UnusedLocalPort() {
    const kvn::TSocket probe = kvn::OpenListener("127.0.0.1", 0);
    const uint16_t port = kvn::LocalPort(probe);
    kvn::CloseSocket(probe);
    return port;
}

inline std::string Body(const std::string& response) {
    const size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

}  // namespace kvntest
