/*
 * Reads and writes one accepted connection, through plain socket calls or, when a TLS object is
 * present, through the TLS helpers. Reads go through WaitForData, which wakes every 200 ms to look
 * at closed_ and Deadline. Close sets the flag before it shuts the socket down, so a woken reader
 * already finds it set.
 */
#include "devserver/net/serverstream.h"

#include "kvnnet/tls.h"
#include "platform/tick.h"

namespace kvn::dev {

namespace {
constexpr uint32_t kPollMs = 200;
}

TServerStream::~TServerStream() {
    TlsFree(tls_, nullptr);
}

bool TServerStream::WaitForData() {
    for (;;) {
        if (closed_) return false;
        uint64_t deadline = Deadline;
        if (deadline != 0 && TickMs() >= deadline) return false;
        switch (WaitReadable(socket_, kPollMs)) {
            case TWaitResult::Ready:
                // A shutdown also makes a socket readable, so the flag is checked again before the
                // wakeup counts as data.
                return !closed_;
            case TWaitResult::Error:
                return false;
            case TWaitResult::Timeout:
                break;
        }
    }
}

bool TServerStream::ReadExact(void* buffer, size_t count) {
    char* p = static_cast<char*>(buffer);
    while (count > 0) {
        size_t got = 0;
        if (tls_ != nullptr) {
            if (!TlsReadSome(
                    tls_, tlsLock_, closed_, [this] { return WaitForData(); }, p, count, got))
                return false;
        } else {
            if (!WaitForData()) return false;
            int64_t n = RecvSome(socket_, p, count);
            if (n <= 0) return false;
            got = static_cast<size_t>(n);
        }
        p += got;
        count -= got;
    }
    return true;
}

bool TServerStream::Write(std::string_view data) {
    if (closed_) return false;
    if (tls_ == nullptr) return SendAll(socket_, data.data(), data.size());
    // Held over the whole loop, so the pieces of two messages never interleave.
    std::lock_guard<std::mutex> guard(tlsLock_);
    while (!data.empty()) {
        int n = TlsWrite(tls_, data.data(), data.size());
        if (n < 1) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void TServerStream::Close() {
    closed_ = true;
    ShutdownSocket(socket_);
}

}  // namespace kvn::dev
