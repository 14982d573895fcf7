#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvn {

// Stream sockets, IPv4 unless said otherwise. A socket is a plain handle; kNoSocket stands for none.
using TSocket = int;
constexpr TSocket kNoSocket = -1;

// Sends until all is sent; false as soon as one send returns 0 or less. A peer that has gone away
// gives false, never a signal.
bool SendAll(TSocket socket, const void* data, size_t length);
// Blocking receives until length bytes are read; false as soon as one receive returns 0 or less.
bool RecvAll(TSocket socket, void* buffer, size_t length);
// One receive of at most length bytes: the count read, 0 at the end of the stream, below 0 on error.
int64_t RecvSome(TSocket socket, void* buffer, size_t length);
// One receive that does not wait: as RecvSome, but below 0 with wouldBlock set when nothing has
// arrived yet.
int64_t RecvNoWait(TSocket socket, void* buffer, size_t length, bool& wouldBlock);

// Bound to address:port (dotted IPv4 text) and listening with a backlog of 16; kNoSocket on any
// failure, with the socket closed.
TSocket OpenListener(const std::string& address, uint16_t port);
// Bound to [::1]:port for IPv6 only (so that 127.0.0.1:port stays free for an IPv4 listener) and
// listening; kNoSocket when IPv6 is unavailable or the port is taken.
TSocket OpenListener6Loopback(uint16_t port);
// The next connection of a listening socket (either family); kNoSocket on failure.
TSocket AcceptSocket(TSocket listener);
// The local port a socket is bound to (the chosen one after binding to port 0); 0 on failure.
uint16_t LocalPort(TSocket socket);

// The user owning the other end of an accepted loopback connection, that is the owner of the
// connecting socket on this machine; false when it cannot be told (not a local peer, peer gone).
bool LocalPeerUid(TSocket accepted, uint32_t& uid);
// The user this process runs as.
uint32_t CurrentUid();

// A new IPv4 stream socket; kNoSocket when none is available.
TSocket CreateTcpSocket();
// Blocking connect with the operating system's own timeout; address is dotted IPv4 text.
bool ConnectIPv4(TSocket socket, const std::string& address, uint16_t port);
// The first IPv4 address the resolver gives for a name, as dotted text; false when there is none.
bool ResolveIPv4(const std::string& name, std::string& address);

void SetNoDelay(TSocket socket);
void SetSendTimeout(TSocket socket, uint32_t ms);
// 0 waits for ever.
void SetRecvTimeout(TSocket socket, uint32_t ms);

enum class TWaitResult { Ready, Timeout, Error };
// Waits up to timeoutMs until a receive would not block (data, end of stream or shutdown).
TWaitResult WaitReadable(TSocket socket, uint32_t timeoutMs);

// Shutdown in both directions: wakes a thread blocked on the socket without closing the handle.
void ShutdownSocket(TSocket socket);
void CloseSocket(TSocket socket);
// Shutdown in both directions, then close.
void CloseSocketHard(TSocket socket);

// When port is not 0: connects a new socket to 127.0.0.1:port and closes it at once, ignoring every
// result. This wakes a thread that waits in accept on that port.
void PokeLocalPort(uint16_t port);

// Writes to a socket whose peer has gone must fail with an error instead of ending the process;
// libraries that write to sockets themselves (TLS) need this process-wide. Safe to call repeatedly.
void IgnoreBrokenPipe();

}  // namespace kvn
