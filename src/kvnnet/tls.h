#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "platform/socket.h"

struct ssl_st;
struct ssl_ctx_st;

namespace kvn {

// Initialises the TLS library once per process; later calls do nothing. The library is linked into
// the program, so it is never missing.
void LoadTlsLibrary();

// Runs the client side of a TLS handshake on a connected socket, with host as the server name
// indication when it is not empty. On success returns the connection and sets context to the
// context it was made from (the caller frees both); on failure returns nullptr, frees what it made
// and sets error to the text to show.
ssl_st* TlsConnect(TSocket socket, const std::string& host, ssl_ctx_st*& context, std::string& error);

// Single calls into the TLS library; the caller serialises them per connection.
// The byte count read, without waiting once the handshake is done (see tlssocket.h); 0 when there
// is nothing to read yet (wait for the socket again unless TlsHasPending); below 0 on failure or at
// the end of the stream.
int TlsRead(ssl_st* tls, void* buffer, size_t count);
// TlsRead repeated while records come without waiting and there is room: one record per call would
// hand a reader one message at a time. Counts as TlsRead does.
int TlsReadOnHand(ssl_st* tls, void* buffer, size_t count);
// The byte count written and sent; below 1 on failure.
int TlsWrite(ssl_st* tls, const void* data, size_t count);
// Encrypts all of data into records that wait in the socket layer (see TlsTakeGathered); sends
// nothing. False on failure.
bool TlsEncrypt(ssl_st* tls, const void* data, size_t count);
// One read for a connection that a reading and a writing thread share: the library is asked under
// lock, which it never waits in; only when it has nothing is waitForData called, outside the lock, so
// writers get their turn while the line is idle. False once closed, when waitForData gives false or
// the read fails; otherwise got is above 0.
bool TlsReadSome(ssl_st* tls, std::mutex& lock, const std::atomic<bool>& closed,
                 const std::function<bool()>& waitForData, char* buffer, size_t count, size_t& got);
// Whether the library holds received bytes not yet read: decrypted ones, or records it took from the
// socket ahead and has not opened yet. A reader must not wait for the socket while this is true.
bool TlsHasPending(ssl_st* tls);
// Frees a connection and then its context; either may be nullptr.
void TlsFree(ssl_st* tls, ssl_ctx_st* context);

}  // namespace kvn
