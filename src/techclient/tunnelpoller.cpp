#include "techclient/tunnelpoller.h"

#include <algorithm>
#include <chrono>

#include "kvnlang/kvnlang.h"
#include "platform/tick.h"
#include "techclient/techsender.h"

namespace kvn {

namespace {

constexpr size_t kRelayChunk = 12000;  // tunnel bytes per data message
constexpr int kReadsPerPass = 8;       // chunks read from one socket before the others get a turn
constexpr int kAcceptsPerPass = 16;
// With connections the loop looks at them at least this often; with only listeners it sleeps
// until one of them is ready or it is woken.
constexpr uint32_t kIdleWaitMs = 1000;
constexpr int64_t kRoomCheckMs = 50;  // a reader waiting for room looks again this often

int64_t Now() {
    return static_cast<int64_t>(TickMs());
}

}  // namespace

TTunnelPoller::TTunnelPoller(const std::atomic<bool>& loggedIn, std::atomic<int32_t>& connCounter,
                             TTunnelSettings settings, std::function<void(const std::string&)> log)
    : loggedIn_(loggedIn), connCounter_(connCounter), settings_(settings), log_(std::move(log)) {
    readBuffer_.resize(kRelayChunk);
}

TTunnelPoller::~TTunnelPoller() {
    Stop();
}

bool TTunnelPoller::Start() {
    std::lock_guard lock(lock_);
    if (!running_ && !stopping_)
        running_ = thread_.Start([this] {
            Execute();
            {
                std::lock_guard lock(lock_);
                loopEnded_ = true;
            }
            passed_.notify_all();
        });
    return running_;
}

void TTunnelPoller::SetSender(std::shared_ptr<TTechSender> sender) {
    {
        std::lock_guard lock(lock_);
        sender_ = std::move(sender);
    }
    Wake();  // a waiting pass would accept with the sender it started with
}

void TTunnelPoller::EndAll() {
    std::map<int32_t, std::shared_ptr<TTechConn>> conns;
    {
        std::unique_lock lock(lock_);
        conns.swap(conns_);
        if (running_ && !conns.empty()) {
            // The pass under way may still poll and read these sockets: they close once it is
            // over, never under it (a closed number can be handed to the next socket opened).
            const uint64_t target = passes_ + 1;
            Wake();
            passed_.wait(lock, [&] { return passes_ >= target || loopEnded_; });
        }
    }
    for (auto& [sid, conn] : conns) conn->CloseSocket(pendingTotal_);
    std::lock_guard lock(drainLock_);
    drained_.notify_all();  // a reader waiting for room finds its connection gone
}

void TTunnelPoller::Stop() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    Wake();
    if (thread_.Joinable()) thread_.Join();
    {
        std::lock_guard lock(lock_);
        running_ = false;
        listeners_.clear();
        sender_.reset();
        ++passes_;
    }
    passed_.notify_all();
    EndAll();
}

void TTunnelPoller::AddListener(std::shared_ptr<TTechForward> forward) {
    // An accept that finds nobody must return: the loop takes what is waiting until then.
    SetNonBlocking(forward->ListenSocket);
    if (forward->ListenSocket6 != kNoSocket) SetNonBlocking(forward->ListenSocket6);
    {
        std::lock_guard lock(lock_);
        // Two threads may pass forwards on: one removed before it was added is not taken up.
        if (forward->Removed) return;
        listeners_.push_back(std::move(forward));
    }
    Wake();
}

void TTunnelPoller::RemoveListeners(const std::vector<std::shared_ptr<TTechForward>>& forwards) {
    if (forwards.empty()) return;
    std::unique_lock lock(lock_);
    for (const auto& forward : forwards) forward->Removed = true;
    std::erase_if(listeners_, [&](const auto& f) {
        return std::find(forwards.begin(), forwards.end(), f) != forwards.end();
    });
    if (!running_) return;
    // The pass under way may still hold them; the next one starts from the new list.
    const uint64_t target = passes_ + 1;
    Wake();
    passed_.wait(lock, [&] { return passes_ >= target || loopEnded_; });
}

void TTunnelPoller::Deliver(int32_t sid, std::string_view bytes) {
    const std::shared_ptr<TTechConn> conn = FindConn(sid);
    if (!conn) return;  // data for a connection that has ended is dropped
    const int64_t start = Now();
    TDeliverResult result;
    while ((result = conn->Deliver(bytes, settings_.Pending, pendingTotal_, Now())) ==
               TDeliverResult::QueueFull ||
           result == TDeliverResult::TotalFull) {
        Wake();
        const int64_t now = Now();
        int64_t lastTaken = lastDrain_;
        if (result == TDeliverResult::QueueFull) conn->HasPending(lastTaken);
        if (!loggedIn_) break;  // the client disconnects: nobody waits for these bytes any more
        if (now - lastTaken > settings_.ProgressWindowMs || now - start > settings_.RoomWaitMs) {
            conn->Broken = true;  // overflowed: the poller ends it
            break;
        }
        std::unique_lock lock(drainLock_);
        drained_.wait_for(lock, std::chrono::milliseconds(kRoomCheckMs));
    }
    if (result != TDeliverResult::Written) Wake();
}

void TTunnelPoller::Opened(int32_t sid) {
    if (const std::shared_ptr<TTechConn> conn = FindConn(sid)) {
        conn->Opened = true;
        Wake();
    }
}

void TTunnelPoller::ServerClose(int32_t sid) {
    if (const std::shared_ptr<TTechConn> conn = FindConn(sid)) {
        conn->ServerClosed = true;
        conn->Opened = true;
        Wake();
    }
}

void TTunnelPoller::CloseAll() {
    {
        std::lock_guard lock(lock_);
        for (auto& [sid, conn] : conns_) conn->ServerClosed = true;
    }
    Wake();
}

size_t TTunnelPoller::ConnCount() const {
    std::lock_guard lock(lock_);
    return conns_.size();
}

std::shared_ptr<TTechConn> TTunnelPoller::FindConn(int32_t sid) const {
    std::lock_guard lock(lock_);
    auto it = conns_.find(sid);
    return it == conns_.end() ? nullptr : it->second;
}

bool TTunnelPoller::Relaying(const TTechConn& conn, int64_t now) const {
    return conn.Opened || now >= conn.OpenDeadline;
}

void TTunnelPoller::Execute() {
    std::vector<std::shared_ptr<TTechForward>> listeners;
    std::vector<std::shared_ptr<TTechConn>> conns;
    std::shared_ptr<TTechSender> sender;
    while (true) {
        {
            std::lock_guard lock(lock_);
            if (stopping_) return;
            sender = sender_;
            listeners = listeners_;
            conns.clear();
            for (const auto& [sid, conn] : conns_) conns.push_back(conn);
        }
        entries_.clear();
        listening_.clear();
        for (const auto& forward : listeners)
            for (const TSocket socket : {forward->ListenSocket, forward->ListenSocket6})
                if (socket != kNoSocket) {
                    entries_.push_back({socket, true, false});
                    listening_.push_back(forward.get());
                }
        const uint32_t waitMs = Watch(conns, sender && sender->HasTunnelRoom(), Now());
        if (!pollSet_.Wait(entries_, waitMs)) return;
        const int64_t now = Now();
        for (size_t i = 0; i < listening_.size(); ++i)
            if (entries_[i].readable) AcceptConns(sender.get(), *listening_[i], entries_[i].socket);
        bool drained = false;
        for (size_t i = 0; i < watched_.size(); ++i)
            drained |= ServeConn(sender.get(), watched_[i], entries_[listening_.size() + i], now);
        if (drained) {
            lastDrain_ = now;
            std::lock_guard lock(drainLock_);
            drained_.notify_all();
        }
        // Let go of everything before the pass counts as finished: a removed listener's socket
        // closes with its last reference.
        sender.reset();
        listening_.clear();
        listeners.clear();
        conns.clear();
        watched_.clear();
        {
            std::lock_guard lock(lock_);
            ++passes_;
        }
        passed_.notify_all();
    }
}

// Adds the connections to the poll entries and returns how long the wait may last: until the
// nearest open wait or stall limit runs out.
uint32_t TTunnelPoller::Watch(const std::vector<std::shared_ptr<TTechConn>>& conns, bool room, int64_t now) {
    if (conns.empty()) return TPollSet::kForever;
    int64_t waitMs = kIdleWaitMs;
    for (const auto& conn : conns) {
        const TSocket socket = conn->Socket();
        if (socket == kNoSocket) continue;
        int64_t since = 0;
        const bool pending = conn->HasPending(since);
        const bool relaying = Relaying(*conn, now);
        const bool reading = relaying && room && !conn->ServerClosed && !conn->Broken;
        entries_.push_back({socket, reading, pending});
        if (!relaying) waitMs = std::min(waitMs, conn->OpenDeadline - now);
        if (pending) waitMs = std::min(waitMs, since + settings_.StallMs - now);
        if (conn->Broken || (conn->ServerClosed && !pending)) waitMs = 0;  // ends at once
        watched_.push_back(conn);
    }
    return static_cast<uint32_t>(std::max<int64_t>(waitMs, 0));
}

void TTunnelPoller::AcceptConns(TTechSender* sender, const TTechForward& forward, TSocket listener) {
    for (int i = 0; i < kAcceptsPerPass; ++i) {
        const TSocket accepted = AcceptSocket(listener);
        if (accepted == kNoSocket) return;
        if (!OwnUsersConnection(accepted, forward.LocalPort)) continue;
        SetNoDelay(accepted);
        AcceptConn(sender, accepted, forward.RemotePort);
    }
}

// The local ports relay into customers' networks: only programs of the technician's own account
// may use them. Where the system cannot tell a connection's owner, it is served as before.
bool TTunnelPoller::OwnUsersConnection(TSocket accepted, uint16_t localPort) {
    uint32_t uid = 0;
    if (!LocalPeerUid(accepted, uid) || uid == CurrentUid()) return true;
    // Logged before the close: whoever sees the connection end finds the line already written.
    log_(T("Lokale Verbindung eines anderen Benutzers abgewiesen, Port ") + std::to_string(localPort) +
         " (uid " + std::to_string(uid) + ")");
    CloseSocket(accepted);
    return false;
}

void TTunnelPoller::AcceptConn(TTechSender* sender, TSocket socket, uint16_t remotePort) {
    std::shared_ptr<TTechConn> conn;
    if (sender != nullptr) {
        // Looked at under the lock EndAll takes: a connection accepted while the client
        // disconnects is either refused here or ended there.
        std::lock_guard lock(lock_);
        if (loggedIn_) {
            const int32_t sid = ++connCounter_;
            conn = std::make_shared<TTechConn>(socket, sid, remotePort, Now() + settings_.OpenWaitMs);
            conns_[sid] = conn;
        }
    }
    if (!conn) {
        CloseSocket(socket);
        return;
    }
    const int32_t sid = conn->Sid;
    const std::string open =
        R"({"mt":"open","sid":)" + std::to_string(sid) + R"(,"port":)" + std::to_string(remotePort) + "}";
    if (!sender->QueueTunnelMessage(open)) EndConn(sender, conn, true);
}

// True when queued bytes went out.
bool TTunnelPoller::ServeConn(TTechSender* sender, const std::shared_ptr<TTechConn>& conn,
                              const TPollEntry& entry, int64_t now) {
    const bool sendClose = !conn->ServerClosed;
    if (conn->Broken) return EndConn(sender, conn, sendClose);
    const int64_t sent = entry.writable ? conn->Flush(pendingTotal_, now) : 0;
    if (sent < 0) return EndConn(sender, conn, sendClose);
    int64_t since = 0;
    const bool pending = conn->HasPending(since);
    if (pending && now - since >= settings_.StallMs)
        return EndConn(sender, conn, sendClose);  // the local peer takes nothing
    if (conn->ServerClosed && !pending) return EndConn(sender, conn, false);
    if (entry.readable && !entry.wantRead) return EndConn(sender, conn, sendClose);  // hang-up or error
    if (entry.readable) ReadLocal(sender, conn);
    return sent > 0;
}

void TTunnelPoller::ReadLocal(TTechSender* sender, const std::shared_ptr<TTechConn>& conn) {
    const TSocket socket = conn->Socket();
    for (int i = 0; i < kReadsPerPass; ++i) {
        if (i > 0 && !sender->HasTunnelRoom()) return;
        bool wouldBlock = false;
        const int64_t n = RecvNoWait(socket, readBuffer_.data(), readBuffer_.size(), wouldBlock);
        if (n > 0) {
            if (!sender->QueueTunnelData(conn->Sid,
                                         std::string_view(readBuffer_.data(), static_cast<size_t>(n))))
                return;  // the server connection is going; the reader reports it
            if (static_cast<size_t>(n) < readBuffer_.size()) return;
            continue;
        }
        if (n < 0 && wouldBlock) return;
        EndConn(sender, conn, !conn->ServerClosed);  // the local side ended or failed
        return;
    }
}

// Always true: the bytes it had queued are gone, which makes room too.
bool TTunnelPoller::EndConn(TTechSender* sender, const std::shared_ptr<TTechConn>& conn, bool sendClose) {
    {
        std::lock_guard lock(lock_);
        if (conns_.erase(conn->Sid) == 0) return true;  // ended already
    }
    if (sendClose && sender != nullptr)
        sender->QueueTunnelMessage(R"({"mt":"close","sid":)" + std::to_string(conn->Sid) + "}");
    conn->CloseSocket(pendingTotal_);
    return true;
}

}  // namespace kvn
