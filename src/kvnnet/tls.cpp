#include "kvnnet/tls.h"

#include "kvnnet/tlssocket.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace kvn {

namespace {

constexpr size_t kReadAheadBytes = 256 * 1024;

int Clamp(size_t count) {
    return static_cast<int>(std::min<size_t>(count, INT_MAX));
}

// A failed call leaves its reasons in the thread's error queue; they would confuse the next
// OpenSSL user on this thread.
int Checked(int result) {
    if (result < 1) ERR_clear_error();
    return result;
}

}  // namespace

void LoadTlsLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The TLS library writes to the socket itself, so a vanished peer must not raise SIGPIPE.
        IgnoreBrokenPipe();
        OPENSSL_init_ssl(0, nullptr);
    });
}

ssl_st* TlsConnect(TSocket socket, const std::string& host, ssl_ctx_st*& context, std::string& error) {
    LoadTlsLibrary();
    context = nullptr;
    // No certificate or host name check on purpose: the server's identity is proven by the static key
    // of the secure channel inside this connection and the fingerprint the user confirms, not by TLS.
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) {
        ERR_clear_error();
        error = "OpenSSL: kein Kontext";
        return nullptr;
    }
    // A read that finds only protocol records (session tickets, key updates) returns instead of
    // blocking for data inside the library, where it would hold TlsLock and miss the deadline.
    SSL_CTX_clear_mode(ctx, SSL_MODE_AUTO_RETRY);
    // Take several records per socket read: tunnel data arrives as a steady stream of large frames.
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_default_read_buffer_len(ctx, kReadAheadBytes);
    SSL* tls = SSL_new(ctx);
    if (tls == nullptr) {
        ERR_clear_error();
        SSL_CTX_free(ctx);
        error = "OpenSSL: keine Verbindung";
        return nullptr;
    }
    if (!host.empty()) SSL_set_tlsext_host_name(tls, host.c_str());
    if (!TlsAttachSocket(tls, socket) || Checked(SSL_connect(tls)) != 1) {
        TlsFree(tls, ctx);
        error = "TLS-Verbindungsaufbau fehlgeschlagen";
        return nullptr;
    }
    TlsStopWaitingOnReads(tls);
    // Connections end without a TLS close notification (SSL_shutdown is never called).
    context = ctx;
    return tls;
}

int TlsRead(ssl_st* tls, void* buffer, size_t count) {
    int n = SSL_read(tls, buffer, Clamp(count));
    if (n > 0) return n;
    int reason = SSL_get_error(tls, n);
    ERR_clear_error();
    return reason == SSL_ERROR_WANT_READ ? 0 : -1;
}

int TlsWrite(ssl_st* tls, const void* data, size_t count) {
    const int n = Checked(SSL_write(tls, data, Clamp(count)));
    return n > 0 && !TlsFlush(tls) ? -1 : n;
}

bool TlsEncrypt(ssl_st* tls, const void* data, size_t count) {
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const int n = Checked(SSL_write(tls, p, Clamp(count)));
        if (n < 1) return false;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

int TlsReadOnHand(ssl_st* tls, void* buffer, size_t count) {
    char* const out = static_cast<char*>(buffer);
    int n = TlsRead(tls, out, count);
    // A failure after some bytes meets the next read again.
    while (n > 0 && static_cast<size_t>(n) < count) {
        const int more = TlsRead(tls, out + n, count - static_cast<size_t>(n));
        if (more <= 0) break;
        n += more;
    }
    return n;
}

bool TlsReadSome(ssl_st* tls, std::mutex& lock, const std::atomic<bool>& closed,
                 const std::function<bool()>& waitForData, char* buffer, size_t count, size_t& got) {
    while (!closed) {
        int n;
        bool pending;
        {
            std::lock_guard guard(lock);
            n = TlsReadOnHand(tls, buffer, count);
            pending = n == 0 && TlsHasPending(tls);  // only protocol records were opened
        }
        if (n < 0) return false;
        if (n > 0) {
            got = static_cast<size_t>(n);
            return true;
        }
        if (!pending && !waitForData()) return false;
    }
    return false;
}

bool TlsHasPending(ssl_st* tls) {
    return SSL_pending(tls) > 0 || SSL_has_pending(tls) == 1;
}

void TlsFree(ssl_st* tls, ssl_ctx_st* context) {
    SSL_free(tls);
    SSL_CTX_free(context);
}

}  // namespace kvn
