// Local ports on 127.0.0.1 and the tunnel connections relayed through the server.
#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "kvnlang/kvnlang.h"
#include "techclient/techclient.h"
#include "techclient/techforward.h"

namespace kvn {

namespace {

constexpr char kKeySeparator = '\x01';
constexpr int kPortsTried = 2000;
constexpr size_t kRelayChunk = 12000;

}  // namespace

std::string TTechClient::TargetKey(const TTargetInfo& target) {
    return target.customer + kKeySeparator + target.tname + kKeySeparator + target.addr;
}

std::string TTechClient::ProxyKey(const std::string& customer) { return customer + kKeySeparator + "proxy"; }

int TTechClient::RangeOffset(uint16_t port) const {
    const int offset = static_cast<uint16_t>(port - firstPort_);  // the range wraps past 65535
    return offset < kPortsTried ? offset : -1;
}

uint16_t TTechClient::FindLocalPort(const std::string& key) const {
    std::lock_guard lock(dataLock_);
    auto it = forwards_.find(key);
    return it == forwards_.end() ? 0 : it->second->LocalPort;
}

void TTechClient::SyncForwards(std::vector<std::unique_ptr<TTechForward>>& stopping) {
    // Wanted keys with the number the server knows them by, in first-seen order; a later target of
    // the same customer overwrites the proxy number. Each row notes the wanted keys it shows.
    constexpr size_t kNone = SIZE_MAX;
    std::vector<std::pair<const std::string*, uint16_t>> wanted;  // keys point into wantedIndex
    std::unordered_map<std::string, size_t> wantedIndex;
    wantedIndex.reserve(openTargets_.size() * 2);
    auto want = [&](std::string key, uint16_t remote) {
        auto [it, added] = wantedIndex.try_emplace(std::move(key), wanted.size());
        if (added)
            wanted.emplace_back(&it->first, remote);
        else
            wanted[it->second].second = remote;
        return it->second;
    };
    std::vector<std::pair<size_t, size_t>> rowWanted(openTargets_.size(), {kNone, kNone});
    for (size_t row = 0; row < openTargets_.size(); ++row) {
        const TTargetInfo& t = openTargets_[row];
        if (!t.has) continue;
        rowWanted[row].first = want(TargetKey(t), t.lport);
        if (t.pport != 0) rowWanted[row].second = want(ProxyKey(t.customer), t.pport);
    }
    std::vector<uint16_t> wantedPort(wanted.size(), 0);  // 0: not served
    for (auto it = forwards_.begin(); it != forwards_.end();) {
        auto found = wantedIndex.find(it->first);
        if (found == wantedIndex.end()) {
            stopping.push_back(std::move(it->second));
            it = forwards_.erase(it);
            continue;
        }
        it->second->RemotePort = wanted[found->second].second;  // targets may change their number
        wantedPort[found->second] = it->second->LocalPort;
        ++it;
    }
    // Ports our own forwards hold need no bind attempt: with a full range a pass makes no system call.
    std::vector<bool> ownPort(kPortsTried, false);
    for (const auto& [key, forward] : forwards_)
        if (const int offset = RangeOffset(forward->LocalPort); offset >= 0) ownPort[offset] = true;
    bool rangeFull = false;  // once a whole scan found nothing, later keys need not scan again
    for (size_t w = 0; w < wanted.size(); ++w) {
        if (wantedPort[w] != 0) continue;
        const std::string& key = *wanted[w].first;
        const uint16_t remote = wanted[w].second;
        TSocket listener = kNoSocket;
        uint16_t port = 0;
        if (auto memory = portMemory_.find(key); memory != portMemory_.end()) {
            port = memory->second;
            listener = OpenListener("127.0.0.1", port);
        }
        for (int i = 0; listener == kNoSocket && !rangeFull && i < kPortsTried; ++i) {
            port = static_cast<uint16_t>(firstPort_ + i);  // wraps past 65535
            if (port != 0 && !ownPort[i]) listener = OpenListener("127.0.0.1", port);
        }
        if (listener == kNoSocket) {  // no free port: the target shows local port 0
            rangeFull = true;
            continue;
        }
        portMemory_[key] = port;
        if (const int offset = RangeOffset(port); offset >= 0) ownPort[offset] = true;
        auto forward = std::make_unique<TTechForward>(*this, key, listener, port, remote);
        if (!forward->Start()) continue;
        forwards_.emplace(key, std::move(forward));
        wantedPort[w] = port;
    }
    rowPorts_.assign(openTargets_.size(), {0, 0});
    for (size_t row = 0; row < rowWanted.size(); ++row) {
        const auto [target, proxy] = rowWanted[row];
        if (target != kNone) rowPorts_[row].first = wantedPort[target];
        if (proxy != kNone) rowPorts_[row].second = wantedPort[proxy];
    }
}

void TTechClient::AcceptConn(TSocket socket, uint16_t remotePort) {
    if (!loggedIn_) {
        CloseSocket(socket);
        return;
    }
    std::shared_ptr<TTechConn> conn;
    {
        std::lock_guard lock(connLock_);
        conn = std::make_shared<TTechConn>(socket, ++connCounter_, remotePort);
        conns_[conn->Sid] = conn;
    }
    SetSendTimeout(socket, timeouts_.LocalSendTimeoutMs);
    {
        std::lock_guard lock(liveLock_);
        ++liveConnThreads_;
    }
    if (!TKvnThread::StartDetached([this, conn] { RunConn(conn); })) {
        RemoveConn(conn->Sid);
        CloseSocketHard(socket);
        std::lock_guard lock(liveLock_);
        --liveConnThreads_;
        liveChanged_.notify_all();
    }
}

void TTechClient::RunConn(const std::shared_ptr<TTechConn>& conn) {
    const std::string open = R"({"mt":"open","sid":)" + std::to_string(conn->Sid) +
                             R"(,"port":)" + std::to_string(conn->RemotePort) + "}";
    if (SendMessage(open)) {
        conn->OpenedEvent.Wait(timeouts_.OpenWaitMs);
        if (!conn->Stop && !conn->ServerClosed && loggedIn_) {
            std::string buffer(kRelayChunk, '\0');
            while (true) {
                const int64_t n = RecvSome(conn->Socket, buffer.data(), buffer.size());
                if (n <= 0 || !SendData(conn->Sid, buffer.substr(0, static_cast<size_t>(n)))) break;
            }
        }
    }
    if (!conn->ServerClosed) SendMessage(R"({"mt":"close","sid":)" + std::to_string(conn->Sid) + "}");
    RemoveConn(conn->Sid);
    CloseSocketHard(conn->Socket);
    std::lock_guard lock(liveLock_);
    --liveConnThreads_;
    liveChanged_.notify_all();
}

void TTechClient::RemoveConn(int32_t sid) {
    std::lock_guard lock(connLock_);
    conns_.erase(sid);
}

TTechForward::TTechForward(TTechClient& client, std::string key, TSocket listenSocket, uint16_t localPort,
                           uint16_t remotePort)
    : Key(std::move(key)), LocalPort(localPort), RemotePort(remotePort), client_(client), listenSocket_(listenSocket) {}

TTechForward::~TTechForward() { Stop(); }

bool TTechForward::Start() {
    if (thread_.Start([this] { Execute(); })) return true;
    CloseSocket(listenSocket_);
    return false;
}

void TTechForward::Execute() {
    while (!terminated_) {
        const TSocket accepted = AcceptSocket(listenSocket_);
        if (terminated_) {
            if (accepted != kNoSocket) CloseSocket(accepted);
            return;
        }
        if (accepted == kNoSocket) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        SetNoDelay(accepted);
        client_.AcceptConn(accepted, RemotePort);
    }
}

void TTechForward::Stop() {
    if (!thread_.Joinable()) return;
    terminated_ = true;
    PokeLocalPort(LocalPort);
    ShutdownSocket(listenSocket_);
    thread_.Join();
    CloseSocket(listenSocket_);
}

}  // namespace kvn
