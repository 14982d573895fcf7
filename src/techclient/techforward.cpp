// Local listening ports and the tunnel connections' sockets: non-blocking writes with a bounded queue.
#include "techclient/techforward.h"
#include "platform/pollset.h"

namespace kvn {

namespace {

// A drained queue keeps at most this much storage for the next burst.
constexpr size_t kKeptQueueStorage = 256 * 1024;

}  // namespace

TTechForward::TTechForward(std::string key, TSocket listenSocket, TSocket listenSocket6, uint16_t localPort,
                           uint16_t remotePort)
    : Key(std::move(key)),
      ListenSocket(listenSocket),
      ListenSocket6(listenSocket6),
      LocalPort(localPort),
      RemotePort(remotePort) {}

TTechForward::~TTechForward() {
    kvn::CloseSocket(ListenSocket);
    // Without IPv6 there is no second socket to close. The first is closed unchecked, so it has to
    // be a real one.
    if (ListenSocket6 != kNoSocket) kvn::CloseSocket(ListenSocket6);
}

TDeliverResult TTechConn::Deliver(std::string_view bytes, const TPendingLimits& limits,
                                  std::atomic<size_t>& total, int64_t now) {
    std::lock_guard lock(outLock_);
    if (socket_ == kNoSocket || Broken) return TDeliverResult::Dropped;
    // Sends directly only while the queue is empty; otherwise the new bytes would overtake those
    // still waiting.
    if (out_.size() == outStart_) {
        bool wouldBlock = false;
        const int64_t n = SendNoWait(socket_, bytes.data(), bytes.size(), wouldBlock);
        if (n < 0 && !wouldBlock) {
            Broken = true;
            return TDeliverResult::Dropped;
        }
        if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
        if (bytes.empty()) return TDeliverResult::Written;
        // The wait for the leftover bytes starts now, so HasPending does not report the time of an
        // older burst.
        lastProgress_ = now;
    }
    const size_t queued = out_.size() - outStart_;
    // An empty queue takes even a chunk above ConnBytes. With 15 MiB waiting, 2 MiB more would
    // pass the default 16 MiB and are refused.
    if (queued > 0 && queued + bytes.size() > limits.ConnBytes) return TDeliverResult::QueueFull;
    // Adds first and checks after, so two connections delivering at once cannot both claim the
    // same last free bytes.
    if (total.fetch_add(bytes.size()) + bytes.size() > limits.TotalBytes) {
        total -= bytes.size();
        return TDeliverResult::TotalFull;
    }
    out_.append(bytes);
    return TDeliverResult::Queued;
}

int64_t TTechConn::Flush(std::atomic<size_t>& total, int64_t now) {
    std::lock_guard lock(outLock_);
    if (socket_ == kNoSocket) return -1;
    const size_t queued = out_.size() - outStart_;
    if (queued == 0) return 0;
    bool wouldBlock = false;
    const int64_t n = SendNoWait(socket_, out_.data() + outStart_, queued, wouldBlock);
    if (n < 0) return wouldBlock ? 0 : -1;
    outStart_ += static_cast<size_t>(n);
    total -= static_cast<size_t>(n);
    if (n > 0) lastProgress_ = now;
    if (outStart_ == out_.size()) {
        out_.clear();
        outStart_ = 0;
        if (out_.capacity() > kKeptQueueStorage) out_.shrink_to_fit();
    } else if (outStart_ > out_.size() / 2) {
        // Moves the rest to the front only once over half is sent: with 60 of 100 bytes sent, 40
        // move; with 40 sent, nothing does. This keeps the copying below the bytes sent.
        out_.erase(0, outStart_);
        outStart_ = 0;
    }
    return n;
}

bool TTechConn::HasPending(int64_t& since) {
    std::lock_guard lock(outLock_);
    since = lastProgress_;
    return out_.size() > outStart_;
}

void TTechConn::CloseSocket(std::atomic<size_t>& total) {
    std::lock_guard lock(outLock_);
    if (socket_ == kNoSocket) return;
    // Gives the unsent bytes back to the shared total; otherwise they would count against the
    // other connections for good.
    total -= out_.size() - outStart_;
    std::string().swap(out_);
    outStart_ = 0;
    CloseSocketHard(socket_);
    socket_ = kNoSocket;
}

TSocket TTechConn::Socket() {
    std::lock_guard lock(outLock_);
    return socket_;
}

}  // namespace kvn
