// Local ports on 127.0.0.1 and the tunnel connections relayed through the server.
#include <algorithm>
#include <set>
#include <utility>

#include "kvnlang/kvnlang.h"
#include "platform/filelimit.h"
#include "techclient/formatting.h"
#include "techclient/techclient.h"
#include "techclient/techforward.h"
#include "techclient/tunnelpoller.h"

namespace kvn {

namespace {

constexpr char kKeySeparator = '\x01';
constexpr int kPortsTried = 2000;
// Descriptors kept free for tunnel connections and the settings file: no new local port below it.
constexpr size_t kDescriptorReserve = 256;
constexpr size_t kPortMemoryEntries = 8192;

bool Ipv6Loopback() {
    static const bool available = [] {
        const TSocket probe = OpenListener6Loopback(0);
        if (probe == kNoSocket) return false;
        CloseSocket(probe);
        return true;
    }();
    return available;
}

// A local port on both loopback addresses, or on none: a port whose [::1] side another program
// holds would let that program answer the "localhost" links.
void OpenLocalPort(uint16_t port, TSocket& v4, TSocket& v6) {
    v4 = OpenListener("127.0.0.1", port);
    v6 = kNoSocket;
    if (v4 == kNoSocket || !Ipv6Loopback()) return;
    v6 = OpenListener6Loopback(port);
    if (v6 != kNoSocket) return;
    CloseSocket(v4);
    v4 = kNoSocket;
}

// Pins are typed by people: the letter case of the names does not count.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Customer and target name of a target's forward key (customer, target name, address); empty for
// a proxy key.
std::string NamesOf(const std::string& key) {
    const size_t first = key.find(kKeySeparator);
    const size_t second = first == std::string::npos ? first : key.find(kKeySeparator, first + 1);
    return second == std::string::npos ? std::string() : key.substr(0, second);
}

std::string PinOf(const std::string& key) {
    return LowerAscii(NamesOf(key));
}

// "customer / target" of a forward key, for the log.
std::string TargetName(const std::string& key) {
    std::string name = NamesOf(key);
    if (const size_t at = name.find(kKeySeparator); at != std::string::npos) name.replace(at, 1, " / ");
    return name;
}

}  // namespace

std::string TTechClient::TargetKey(const TTargetInfo& target) {
    return target.customer + kKeySeparator + target.tname + kKeySeparator + target.addr;
}

std::string TTechClient::ProxyKey(const std::string& customer) {
    return customer + kKeySeparator + "proxy";
}

int TTechClient::RangeOffset(uint16_t port) const {
    const int offset = static_cast<uint16_t>(port - firstPort_);  // the range wraps past 65535
    return offset < kPortsTried ? offset : -1;
}

uint16_t TTechClient::FindLocalPort(const std::string& key) const {
    std::lock_guard lock(dataLock_);
    auto it = forwards_.find(key);
    return it == forwards_.end() ? 0 : it->second->LocalPort;
}

size_t TTechClient::TunnelConnCount() const {
    return tunnels_->ConnCount();
}

size_t TTechClient::TunnelBytesWaiting() const {
    return tunnels_->PendingBytes();
}

// What a pass of SyncForwards depends on in the open targets, in one text: per row whether it
// carries a target and then its key's parts (each with its length) and the numbers the server gave
// it. A state every few seconds usually repeats it: counters and times change, forwards do not.
std::string TTechClient::ForwardsInput() const {
    std::string input;
    const auto add = [&input](const std::string& text) {
        const uint32_t size = static_cast<uint32_t>(text.size());
        input.append(reinterpret_cast<const char*>(&size), sizeof size).append(text);
    };
    for (const TTargetInfo& t : openTargets_) {
        input += t.has ? '\1' : '\0';
        if (!t.has) continue;
        add(t.customer);
        add(t.tname);
        add(t.addr);
        input.append(reinterpret_cast<const char*>(&t.lport), sizeof t.lport);
        input.append(reinterpret_cast<const char*>(&t.pport), sizeof t.pport);
    }
    return input;
}

void TTechClient::SyncForwards(TForwardList& started, TForwardList& stopping) {
    // The same rows as a pass that nothing outside this client stood in the way of: it would open,
    // stop and move nothing. Rows of the same revision are the same without a look.
    if (servedInput_ && servedRevision_ == listsRevisions_.targets) return;
    std::string input = ForwardsInput();
    if (servedInput_ && *servedInput_ == input) {
        servedRevision_ = listsRevisions_.targets;
        return;
    }
    servedInput_.reset();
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
    // Pinned ports are their targets' alone, also while those are away.
    std::set<uint16_t> pinnedPortSet;
    for (const auto& [pin, port] : pinnedPorts_) {
        pinnedPortSet.insert(port);
        if (const int offset = RangeOffset(port); offset >= 0) ownPort[offset] = true;
    }
    // Once a whole scan found nothing (or our own forwards hold the whole range), later keys need
    // not scan again.
    bool rangeFull = std::all_of(ownPort.begin(), ownPort.end(), [](bool own) { return own; });
    bool portless = false;  // a target stayed without a local port because the range is full
    // A key left without a port for want of something outside this client (a port another program
    // holds, open descriptors): a later pass over the same rows may serve it. A key left out only
    // because our own forwards hold the whole range gets no port from the same rows either.
    bool refusedByOthers = false;
    const size_t cost = Ipv6Loopback() ? 2 : 1;
    size_t spare = SIZE_MAX;  // counted when the first new forward is due
    for (size_t w = 0; w < wanted.size(); ++w) {
        if (wantedPort[w] != 0) continue;
        const std::string& key = *wanted[w].first;
        const std::string pin = PinOf(key);
        const auto pinned = pinnedPorts_.find(pin);
        const auto memory = portMemory_.find(key);
        const bool remembered = memory != portMemory_.end() && !pinnedPortSet.contains(memory->second);
        // Nothing to try: counting the open descriptors costs more than the rest of the pass.
        if (rangeFull && pinned == pinnedPorts_.end() && !remembered) {
            portless = true;
            continue;
        }
        if (spare == SIZE_MAX) spare = SpareFileDescriptors();
        if (spare < kDescriptorReserve + cost) {
            serverLog_.Push(ClockTime() + "  " +
                            T("Zu wenige freie Dateideskriptoren: weitere lokale Ports bleiben zu."));
            refusedByOthers = true;
            break;
        }
        const uint16_t remote = wanted[w].second;
        TSocket v4 = kNoSocket, v6 = kNoSocket;
        uint16_t port = 0;
        if (pinned != pinnedPorts_.end()) {
            port = pinned->second;
            OpenLocalPort(port, v4, v6);
            if (v4 == kNoSocket) {  // reported, never moved to another port
                refusedByOthers = true;
                if (pinnedTaken_.emplace(pin, true).second)
                    serverLog_.Push(ClockTime() + "  " + T("Der festgelegte lokale Port ist belegt:") + " " +
                                    std::to_string(port) + " (" + TargetName(key) + ")");
                continue;
            }
            pinnedTaken_.erase(pin);
        } else if (remembered) {
            port = memory->second;
            OpenLocalPort(port, v4, v6);
        }
        bool refused = remembered && v4 == kNoSocket;
        for (int i = 0; v4 == kNoSocket && !rangeFull && i < kPortsTried; ++i) {
            port = static_cast<uint16_t>(firstPort_ + i);  // wraps past 65535
            if (port == 0 || ownPort[i]) continue;
            OpenLocalPort(port, v4, v6);
            refused = refused || v4 == kNoSocket;
        }
        if (v4 == kNoSocket) {  // no free port: the target shows local port 0
            rangeFull = portless = true;
            refusedByOthers = refusedByOthers || refused;
            continue;
        }
        spare -= cost;
        portMemory_[key] = port;
        portsSeen_[key] = true;
        if (const int offset = RangeOffset(port); offset >= 0) ownPort[offset] = true;
        auto forward = std::make_shared<TTechForward>(key, v4, v6, port, remote);
        started.push_back(forward);
        forwards_.emplace(key, std::move(forward));
        wantedPort[w] = port;
    }
    // Said once, until a pass finds ports again: the technician sees targets without a link.
    if (portless && !portsExhausted_) serverLog_.Push(ClockTime() + "  " + NoFreeLocalPortText(firstPort_));
    portsExhausted_ = portless;
    // The rows' local ports may have changed (a pin moves one without a new state).
    ++listsRevisions_.targets;
    ForgetUnusedPorts();
    rowPorts_.assign(openTargets_.size(), {0, 0});
    for (size_t row = 0; row < rowWanted.size(); ++row) {
        const auto [target, proxy] = rowWanted[row];
        if (target != kNone) rowPorts_[row].first = wantedPort[target];
        if (proxy != kNone) rowPorts_[row].second = wantedPort[proxy];
    }
    // A key that others kept from its port (a port taken, too few descriptors) is tried again
    // with the next state.
    if (!refusedByOthers) {
        servedInput_ = std::move(input);
        servedRevision_ = listsRevisions_.targets;
    }
}

// A server that sends ever new targets must not make the memory grow without end: keys without a
// forward are forgotten once it is full.
void TTechClient::ForgetUnusedPorts() {
    if (portMemory_.size() <= kPortMemoryEntries) return;
    for (auto it = portMemory_.begin();
         it != portMemory_.end() && portMemory_.size() > kPortMemoryEntries / 2;)
        it = forwards_.contains(it->first) ? std::next(it) : portMemory_.erase(it);
    std::erase_if(portsSeen_, [this](const auto& seen) { return !portMemory_.contains(seen.first); });
}

std::string TTechClient::PinKey(const std::string& customer, const std::string& targetName) {
    return LowerAscii(customer + kKeySeparator + targetName);
}

void TTechClient::SetPortMemory(const TPortMemory& memory) {
    std::lock_guard lock(dataLock_);
    servedInput_.reset();
    portMemory_ = memory.remembered;
    pinnedPorts_ = memory.pinned;
    pinnedTaken_.clear();
}

TPortMemory TTechClient::GetPortMemory() const {
    std::lock_guard lock(dataLock_);
    return {portMemory_, pinnedPorts_};
}

std::map<std::string, bool> TTechClient::PortsSeen() const {
    std::lock_guard lock(dataLock_);
    return portsSeen_;
}

void TTechClient::PinLocalPort(const std::string& customer, const std::string& targetName, uint16_t port) {
    const std::string pin = PinKey(customer, targetName);
    TForwardList started, stopping;
    {
        std::lock_guard lock(dataLock_);
        servedInput_.reset();
        pinnedTaken_.erase(pin);  // named again (and logged) when the port is still taken
        if (port == 0) {
            pinnedPorts_.erase(pin);  // the forward stays where it is, now as a remembered port
        } else {
            pinnedPorts_[pin] = port;
            for (auto it = forwards_.begin(); it != forwards_.end();) {
                if (PinOf(it->first) == pin && it->second->LocalPort != port) {
                    stopping.push_back(std::move(it->second));
                    it = forwards_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        SyncForwards(started, stopping);
    }
    PassForwards(started, stopping);
}

bool TTechClient::LocalPortsExhausted() const {
    std::lock_guard lock(dataLock_);
    return portsExhausted_;
}

std::string TTechClient::NoFreeLocalPortText(uint16_t firstPort) {
    return T("Kein freier lokaler Port – der ganze Bereich ab diesem Port ist belegt:") + " " +
           std::to_string(firstPort);
}

std::vector<std::string> TTechClient::PinnedPortsTaken() const {
    std::lock_guard lock(dataLock_);
    std::vector<std::string> pins;
    for (const auto& [pin, taken] : pinnedTaken_) pins.push_back(pin);
    return pins;
}

void TTechClient::PassForwards(TForwardList& started, TForwardList& stopping) {
    for (auto& forward : started) tunnels_->AddListener(std::move(forward));
    tunnels_->RemoveListeners(stopping);
    started.clear();
    stopping.clear();  // their sockets close with the last reference
}

}  // namespace kvn
