/*
 * Gives OpenSSL a BIO over a plain socket: written records pile up in a string kept per BIO, while
 * reads go straight to the socket. The create and destroy callbacks tie that state's lifetime to
 * the BIO. Gathered bytes leave either through a flush, which sends them here, or by being swapped
 * out to a caller who sends them. No lock guards the state, so calls for one connection must be
 * serialised.
 */
#include "kvnnet/tlssocket.h"

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <mutex>
#include <string>

namespace kvn {

namespace {

struct TSocketIo {
    TSocket socket = kNoSocket;
    bool readsWait = true;
    bool atEnd = false;
    std::string gathered;
};

TSocketIo& Io(BIO* bio) {
    return *static_cast<TSocketIo*>(BIO_get_data(bio));
}

bool SendGathered(TSocketIo& io) {
    const bool sent = SendAll(io.socket, io.gathered.data(), io.gathered.size());
    // Emptied whether or not the send worked, so a failure is reported once, by this call.
    io.gathered.clear();
    return sent;
}

// Never sends: records wait until a flush, or until a writer takes them to send outside its lock.
int WriteEx(BIO* bio, const char* data, size_t size, size_t* written) {
    TSocketIo& io = Io(bio);
    BIO_clear_retry_flags(bio);
    io.gathered.append(data, size);
    *written = size;
    return 1;
}

int ReadEx(BIO* bio, char* buffer, size_t size, size_t* read) {
    TSocketIo& io = Io(bio);
    BIO_clear_retry_flags(bio);
    *read = 0;
    bool wouldBlock = false;
    const int64_t n =
        io.readsWait ? RecvSome(io.socket, buffer, size) : RecvNoWait(io.socket, buffer, size, wouldBlock);
    if (n > 0) {
        *read = static_cast<size_t>(n);
        return 1;
    }
    // This flag lets SSL_get_error answer WANT_READ, which TlsRead turns into 0; without it an
    // idle socket would count as a failure.
    if (wouldBlock) BIO_set_retry_read(bio);
    if (n == 0) io.atEnd = true;
    return 0;
}

long Control(BIO* bio, int command, long, void*) {
    TSocketIo& io = Io(bio);
    switch (command) {
        case BIO_CTRL_FLUSH:
            return io.gathered.empty() || SendGathered(io) ? 1 : 0;
        case BIO_CTRL_WPENDING:
            return static_cast<long>(io.gathered.size());
        case BIO_CTRL_EOF:
            return io.atEnd ? 1 : 0;
        default:
            return 0;
    }
}

int Create(BIO* bio) {
    BIO_set_data(bio, new TSocketIo);
    // OpenSSL refuses reads and writes on a BIO not marked initialised; TlsAttachSocket fills in
    // the socket afterwards.
    BIO_set_init(bio, 1);
    return 1;
}

int Destroy(BIO* bio) {
    delete static_cast<TSocketIo*>(BIO_get_data(bio));
    BIO_set_data(bio, nullptr);
    return 1;
}

// Made once; it lives as long as the process.
const BIO_METHOD* SocketMethod() {
    static BIO_METHOD* method = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kvn socket");
        if (method == nullptr) return;
        BIO_meth_set_write_ex(method, WriteEx);
        BIO_meth_set_read_ex(method, ReadEx);
        BIO_meth_set_ctrl(method, Control);
        BIO_meth_set_create(method, Create);
        BIO_meth_set_destroy(method, Destroy);
    });
    return method;
}

}  // namespace

bool TlsAttachSocket(ssl_st* tls, TSocket socket) {
    const BIO_METHOD* method = SocketMethod();
    BIO* bio = method == nullptr ? nullptr : BIO_new(method);
    if (bio == nullptr) return false;
    Io(bio).socket = socket;
    // The connection owns the BIO from here, so SSL_free leads to Destroy; the socket stays the
    // caller's to close.
    SSL_set_bio(tls, bio, bio);  // one reference serves both directions
    return true;
}

void TlsStopWaitingOnReads(ssl_st* tls) {
    Io(SSL_get_rbio(tls)).readsWait = false;
}

bool TlsFlush(ssl_st* tls) {
    return BIO_flush(SSL_get_wbio(tls)) == 1;
}

void TlsTakeGathered(ssl_st* tls, std::string& records) {
    records.clear();
    records.swap(Io(SSL_get_wbio(tls)).gathered);
}

}  // namespace kvn
