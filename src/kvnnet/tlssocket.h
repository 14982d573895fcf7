#pragma once

#include <string>

#include "platform/socket.h"

struct ssl_st;

namespace kvn {

// Connects a TLS connection to its socket through our own I/O layer (instead of SSL_set_fd):
// - records the library writes are gathered and sent with one send when it flushes, so a large
//   write costs one system call rather than one per 16 KiB record (TlsWrite flushes), or taken
//   out to be sent by the caller (TlsEncrypt, TlsTakeGathered);
// - reads wait for the socket until TlsStopWaitingOnReads; after that a read that finds nothing
//   returns at once, so a reader asks the socket with poll only when the library needs bytes.
// False when the layer cannot be made.
bool TlsAttachSocket(ssl_st* tls, TSocket socket);
// Reads stop waiting: call after the handshake.
void TlsStopWaitingOnReads(ssl_st* tls);
// Sends what the library has gathered; false when the send fails.
bool TlsFlush(ssl_st* tls);
// Hands over the records gathered so far instead of sending them (records is replaced), so that
// the caller can send them without holding the lock it calls the library under.
void TlsTakeGathered(ssl_st* tls, std::string& records);

}  // namespace kvn
