/*
 * Relays bytes between one technician connection and demo services on this machine. Open connects
 * a service and starts a thread running Pump, which forwards what the service sends and, once it
 * runs, is the one place that takes the tunnel out of the maps. The closing methods therefore only
 * shut sockets down and leave the removal to Pump. lock_ guards the maps and is not held while
 * connecting, sending or calling the sink.
 */
#include "devserver/core/tunnels.h"

#include <string>

namespace kvn::dev {

namespace {
constexpr uint32_t kServiceSendTimeoutMs = 15000;
}

bool TTunnelSet::Open(int32_t sid, int32_t tid, uint16_t localPort, bool& first) {
    first = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (closing_ || open_.count(sid) != 0 || open_.size() >= kMaxTunnels) return false;
    }
    auto tunnel = std::make_shared<TTunnel>();
    tunnel->sid = sid;
    tunnel->tid = tid;
    tunnel->socket = CreateTcpSocket();
    if (tunnel->socket == kNoSocket || !ConnectIPv4(tunnel->socket, "127.0.0.1", localPort)) return false;
    SetNoDelay(tunnel->socket);
    SetSendTimeout(tunnel->socket, kServiceSendTimeoutMs);
    // The connect ran unlocked, so closing_ and a rival Open of the same sid are checked again.
    // Holding the lock across Spawn keeps a pump that ends at once from removing its entry before
    // perCustomer_ is raised.
    std::lock_guard<std::mutex> guard(lock_);
    if (closing_ || !open_.emplace(sid, tunnel).second) return false;
    if (!pumps_.Spawn([this, tunnel] { Pump(tunnel); })) {
        open_.erase(sid);
        return false;
    }
    first = perCustomer_[tid]++ == 0;
    return true;
}

void TTunnelSet::Write(int32_t sid, std::string_view data) {
    std::shared_ptr<TTunnel> tunnel = Find(sid);
    if (!tunnel) return;
    if (SendAll(tunnel->socket, data.data(), data.size()))
        traffic_.toCustomers += static_cast<int64_t>(data.size());
    else
        ShutdownSocket(tunnel->socket);  // its pump ends and tells the technician
}

void TTunnelSet::CloseFromTechnician(int32_t sid) {
    if (std::shared_ptr<TTunnel> tunnel = Find(sid)) {
        // Set before the shutdown, which wakes the pump that reads this flag.
        tunnel->silent = true;
        ShutdownSocket(tunnel->socket);
    }
}

void TTunnelSet::CloseForCustomer(int32_t tid) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [sid, tunnel] : open_)
        if (tunnel->tid == tid) ShutdownSocket(tunnel->socket);
}

void TTunnelSet::CloseAll() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        closing_ = true;
        for (auto& [sid, tunnel] : open_) {
            tunnel->silent = true;
            ShutdownSocket(tunnel->socket);
        }
    }
    // Joined without the lock, since each pump needs it to remove its entry.
    pumps_.JoinAll();
}

size_t TTunnelSet::Count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return open_.size();
}

void TTunnelSet::Pump(const std::shared_ptr<TTunnel>& tunnel) {
    std::string buffer(kPiece * kPiecesPerRead, '\0');
    for (;;) {
        int64_t n = RecvSome(tunnel->socket, buffer.data(), buffer.size());
        if (n <= 0) break;
        traffic_.fromCustomers += n;
        if (!sink_.SendTunnelData(tunnel->sid, std::string_view(buffer.data(), static_cast<size_t>(n))))
            break;
    }
    ShutdownSocket(tunnel->socket);
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = open_.find(tunnel->sid);
        if (it != open_.end() && it->second == tunnel) {
            open_.erase(it);
            auto count = perCustomer_.find(tunnel->tid);
            // With two tunnels to tid 7, the first end lowers the count from 2 to 1; the second
            // reaches 0 and sets last.
            if (count != perCustomer_.end() && --count->second == 0) {
                perCustomer_.erase(count);
                last = true;
            }
        }
    }
    if (!tunnel->silent) sink_.SendTunnelClose(tunnel->sid);
    if (last) sink_.CustomerTunnelsEnded(tunnel->tid);
}

std::shared_ptr<TTunnelSet::TTunnel> TTunnelSet::Find(int32_t sid) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = open_.find(sid);
    return it == open_.end() ? nullptr : it->second;
}

}  // namespace kvn::dev
