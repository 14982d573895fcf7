/*
 * Wraps the system's TCP calls for listening, connecting, transferring data and closing, and
 * reports failure through return values. A server opens a listener, may wait for it to become
 * readable, and accepts; a client resolves a name if needed, creates a socket and connects it.
 * Sockets handed out belong to the caller, who must close them, also after a failed connect. The
 * functions keep no state of their own, so timeouts and options live in the socket itself and
 * affect later calls on it.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kvn {

namespace {

constexpr int kListenBacklog = 16;

// Takes numeric dotted IPv4 text only; a host name fails here and must go through ResolveIPv4
// first. Port and address are stored in network byte order.
bool MakeAddress(const std::string& address, uint16_t port, sockaddr_in& out) {
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    return inet_pton(AF_INET, address.c_str(), &out.sin_addr) == 1;
}

// Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us. Zero means no
// time limit.
void SetTimeout(TSocket socket, int option, uint32_t ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    setsockopt(socket, SOL_SOCKET, option, &tv, sizeof tv);
}

}  // namespace

// Repeats after partial sends. On false some bytes may already have gone out and the count is not
// reported, so the stream cannot be resumed from a known point. An expired send timeout also ends
// here.
bool SendAll(TSocket socket, const void* data, size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that could
        // end the process.
        ssize_t n = ::send(socket, p, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Succeeds only with the full length. A peer that closes midway (recv gives 0) or an expired
// receive timeout is a failure, and the bytes already taken are gone from the stream.
bool RecvAll(TSocket socket, void* buffer, size_t length) {
    char* p = static_cast<char*>(buffer);
    while (length > 0) {
        ssize_t n = ::recv(socket, p, length, 0);
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

int64_t RecvSome(TSocket socket, void* buffer, size_t length) {
    return ::recv(socket, buffer, length, 0);
}

int64_t RecvNoWait(TSocket socket, void* buffer, size_t length, bool& wouldBlock) {
    const ssize_t n = ::recv(socket, buffer, length, MSG_DONTWAIT);
    // errno counts only when n is below 0. A result of 0 means the peer closed, so wouldBlock
    // stays false; an interrupted call is treated as nothing available yet.
    wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    return n;
}

// With port 0 the system picks a free port, which LocalPort then reports.
TSocket OpenListener(const std::string& address, uint16_t port) {
    sockaddr_in addr{};
    if (!MakeAddress(address, port, addr)) return kNoSocket;
    TSocket s = CreateTcpSocket();
    if (s == kNoSocket) return kNoSocket;
    // A port whose earlier connections still linger in TIME_WAIT can be listened on again at once,
    // as on Windows; two listeners on one port stay impossible on Linux.
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, kListenBacklog) != 0) {
        CloseSocket(s);
        return kNoSocket;
    }
    return s;
}

TSocket OpenListener6Loopback(uint16_t port) {
    const TSocket s = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0) return kNoSocket;
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(port);
    addr.sin6_addr = in6addr_loopback;
    int on = 1;
    // IPV6_V6ONLY leaves the IPv4 side of the port free, so a listener from OpenListener can use
    // the same number alongside this one.
    if (::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0 ||
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, kListenBacklog) != 0) {
        CloseSocket(s);
        return kNoSocket;
    }
    return s;
}

TSocket AcceptSocket(TSocket listener) {
    // Close-on-exec is set in the same call, leaving no gap in which another thread's fork and
    // exec could inherit the socket. On Linux the new socket does not take over the listener's
    // non-blocking mode.
    TSocket s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    return s < 0 ? kNoSocket : s;
}

// Returns 0 on failure, for other address families and for a socket not yet bound; PokeLocalPort
// ignores that value.
uint16_t LocalPort(TSocket socket) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
    return addr.ss_family == AF_INET ? ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port) : 0;
}

TSocket CreateTcpSocket() {
    TSocket s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return s < 0 ? kNoSocket : s;
}

bool ConnectIPv4(TSocket socket, const std::string& address, uint16_t port) {
    sockaddr_in addr{};
    if (!MakeAddress(address, port, addr)) return false;
    return ::connect(socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

bool ResolveIPv4(const std::string& name, std::string& address) {
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid. Only the
    // first result is used, and address stays unchanged on failure.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    bool ok = inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
    ::freeaddrinfo(found);
    if (ok) address = text;
    return ok;
}

void SetNoDelay(TSocket socket) {
    // Turns off Nagle's algorithm, so small writes are not held back while earlier data awaits
    // acknowledgement.
    int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void SetSendTimeout(TSocket socket, uint32_t ms) {
    SetTimeout(socket, SO_SNDTIMEO, ms);
}

void SetRecvTimeout(TSocket socket, uint32_t ms) {
    SetTimeout(socket, SO_RCVTIMEO, ms);
}

// Takes no data from the socket. For a listener, Ready means a connection is waiting for
// AcceptSocket.
TWaitResult WaitReadable(TSocket socket, uint32_t timeoutMs) {
    pollfd fd{socket, POLLIN, 0};
    int rc = ::poll(&fd, 1, static_cast<int>(timeoutMs));
    if (rc < 0) return TWaitResult::Error;
    if (rc == 0) return TWaitResult::Timeout;
    // Hang-up and errors count as readable: the next receive reports them.
    return (fd.revents & POLLNVAL) ? TWaitResult::Error : TWaitResult::Ready;
}

void ShutdownSocket(TSocket socket) {
    ::shutdown(socket, SHUT_RDWR);
}

void CloseSocket(TSocket socket) {
    ::close(socket);
}

void CloseSocketHard(TSocket socket) {
    // Shutting down first wakes a thread blocked in a receive on this socket and ends the
    // connection even if a duplicate descriptor is still open; close alone does neither.
    ShutdownSocket(socket);
    CloseSocket(socket);
}

// Makes a short-lived connection so that a thread blocked in accept on this port returns. It
// reaches IPv4 listeners only, not one from OpenListener6Loopback, and the outcome is ignored
// because nobody may be listening.
void PokeLocalPort(uint16_t port) {
    if (port == 0) return;
    TSocket s = CreateTcpSocket();
    if (s == kNoSocket) return;
    ConnectIPv4(s, "127.0.0.1", port);
    CloseSocket(s);
}

// Applies to the whole process, so it also covers writes to pipes and sockets that do not pass
// MSG_NOSIGNAL.
void IgnoreBrokenPipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace kvn
