#pragma once

#include "platform/socket.h"

struct ssl_st;

namespace kvn {

// Connects a TLS connection to its socket through our own I/O layer (instead of SSL_set_fd):
// - records the library writes are gathered and sent with one send when it flushes, so a large
//   write costs one system call rather than one per 16 KiB record (TlsWrite flushes);
// - reads wait for the socket until TlsStopWaitingOnReads; after that a read that finds nothing
//   returns at once, so a reader asks the socket with poll only when the library needs bytes.
// False when the layer cannot be made.
bool TlsAttachSocket(ssl_st* tls, TSocket socket);
// Reads stop waiting: call after the handshake.
void TlsStopWaitingOnReads(ssl_st* tls);
// Sends what the library has gathered; false when the send fails.
bool TlsFlush(ssl_st* tls);

}  // namespace kvn
