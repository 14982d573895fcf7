#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "platform/socket.h"

struct ssl_st;

namespace kvn::dev {

// The server side of one accepted connection, plain or TLS. One thread reads while others write;
// every call into the TLS library happens under one lock, and a waiting read polls in 200 ms
// steps, so it never sits in the library holding the lock while the line is idle.
class TServerStream {
  public:
    // Takes over the TLS connection (may be nullptr); the socket stays its owner's.
    TServerStream(TSocket socket, ssl_st* tls) : socket_(socket), tls_(tls) {}
    ~TServerStream();
    TServerStream(const TServerStream&) = delete;
    TServerStream& operator=(const TServerStream&) = delete;

    // False when the connection ends, is closed, fails or the deadline passes.
    bool ReadExact(void* buffer, size_t count);
    // Writes all of data; false on failure or once closed.
    bool Write(std::string_view data);
    // Any thread: later reads and writes fail, a waiting read gives up within 200 ms.
    void Close();
    bool Closed() const { return closed_; }

    // TickMs value at which a waiting read fails; 0 means none.
    std::atomic<uint64_t> Deadline{0};

  private:
    bool WaitForData();

    TSocket socket_;
    ssl_st* tls_;
    std::mutex tlsLock_;
    std::atomic<bool> closed_{false};
};

}  // namespace kvn::dev
