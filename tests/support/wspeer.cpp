/*
 * Plays the server end of a WebSocket connection for tests, over plain TCP or TLS. The TWsTestPeer
 * constructor opens a listener and starts a thread, on which Serve accepts one client, does the
 * TLS handshake if asked and hands the script a connection object. Its header and frame calls all
 * go through ReadExact and Write, which choose between the socket and the TLS layer. A script
 * calls Upgrade before it exchanges frames. ConnectUpgraded is the matching client side.
 */
#include "support/wspeer.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

#include "kvnnet/wsupgrade.h"

namespace kvntest {

namespace {

// Bounds each receive or send, not the whole script; it is set after the accept, so it does not
// limit the wait for a client.
constexpr uint32_t kPeerTimeoutMs = 5000;
constexpr int64_t kPeerMaxFrame = int64_t{64} * 1024 * 1024;

// A fresh P-256 key with a self-signed certificate for it, valid for one day.
bool MakeSelfSigned(SSL_CTX* ctx) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    if (!key || !cert) return false;
    // The version field counts from zero: 2 means X.509 v3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starts a minute in the past, so that a small clock difference does not make the certificate
    // not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("kvn-test"),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    // Signing comes after all fields are set, as it covers them. The context takes its own
    // references, so both local owners may free theirs.
    return X509_sign(cert.get(), key.get(), EVP_sha256()) > 0 &&
           SSL_CTX_use_certificate(ctx, cert.get()) == 1 && SSL_CTX_use_PrivateKey(ctx, key.get()) == 1;
}

// One server context per test process, made on first use.
SSL_CTX* ServerContext() {
    // Runs once even with several peer threads. A failure is kept as well: later calls get nullptr
    // again.
    static SSL_CTX* const ctx = [] {
        SSL_CTX* made = SSL_CTX_new(TLS_server_method());
        if (made != nullptr && !MakeSelfSigned(made)) {
            SSL_CTX_free(made);
            made = nullptr;
        }
        return made;
    }();
    return ctx;
}

}  // namespace

bool TWsPeerConn::ReadExact(void* buffer, size_t count) {
    if (tls_ == nullptr) return kvn::RecvAll(socket_, buffer, count);
    char* p = static_cast<char*>(buffer);
    while (count > 0) {
        // May return less than asked: with count 10 and 4 bytes read, p moves by 4 and the loop
        // asks for 6 more.
        int n = SSL_read(tls_, p, static_cast<int>(count));
        if (n <= 0) return false;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool TWsPeerConn::Write(std::string_view data) {
    if (tls_ == nullptr) return kvn::SendAll(socket_, data.data(), data.size());
    // SSL_write is not defined for zero bytes, so empty data counts as sent without a call.
    return data.empty() ||
           SSL_write(tls_, data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size());
}

std::string TWsPeerConn::ReadHeader() {
    std::string header;
    char c;
    // Reads byte by byte, so that a frame sent right after the header stays unread for ReadFrame.
    while (!header.ends_with("\r\n\r\n")) {
        if (header.size() > kvn::kWsMaxUpgradeHeader || !ReadExact(&c, 1)) return {};
        header.push_back(c);
    }
    return header;
}

bool TWsPeerConn::Upgrade() {
    Request = ReadHeader();
    std::string key = kvn::WsHeaderValue(Request, "Sec-WebSocket-Key");
    return !key.empty() && Write(kvn::WsUpgradeResponse(key));
}

bool TWsPeerConn::ReadFrame(kvn::TWsFrame& frame) {
    return kvn::WsReadFrame([this](void* buffer, size_t count) { return ReadExact(buffer, count); },
                            kPeerMaxFrame, frame);
}

bool TWsPeerConn::SendFrame(uint8_t opcode, std::string_view payload, bool fin, bool mask) {
    return Write(kvn::WsBuildFrame(opcode, payload, mask, fin));
}

// A byte that does arrive is consumed and gives false.
bool TWsPeerConn::ReadsEndOfStream() {
    char c;
    if (tls_ == nullptr) return kvn::RecvSome(socket_, &c, 1) == 0;
    int n = SSL_read(tls_, &c, 1);
    return n <= 0 && SSL_get_error(tls_, n) != SSL_ERROR_WANT_READ;  // not a timeout
}

std::unique_ptr<kvn::TWsConn> ConnectUpgraded(uint16_t port, bool secure) {
    auto ws = std::make_unique<kvn::TWsConn>("127.0.0.1", port, secure);
    std::string error;
    return ws->Handshake("127.0.0.1", "/", error) ? std::move(ws) : nullptr;
}

TWsTestPeer::TWsTestPeer(TScript script, bool tls) {
    kvn::IgnoreBrokenPipe();  // the TLS side writes to sockets whose client may be gone
    // Opened before the thread starts, so Port() is valid and clients can connect once the
    // constructor returns.
    listener_ = kvn::OpenListener("127.0.0.1", 0);
    port_ = kvn::LocalPort(listener_);
    thread_.Start([this, script = std::move(script), tls] { Serve(script, tls); });
}

TWsTestPeer::~TWsTestPeer() {
    // Set before the poke; otherwise Serve could take the poke for a client and run the script on
    // it.
    stopping_ = true;
    kvn::PokeLocalPort(port_);  // wakes the accept when no client came
    thread_.Join();
    kvn::CloseSocket(listener_);
}

void TWsTestPeer::Serve(const TScript& script, bool tls) {
    kvn::TSocket socket = kvn::AcceptSocket(listener_);
    if (socket == kvn::kNoSocket) return;
    if (stopping_) {
        kvn::CloseSocket(socket);
        return;
    }
    kvn::SetRecvTimeout(socket, kPeerTimeoutMs);
    kvn::SetSendTimeout(socket, kPeerTimeoutMs);
    SSL* ssl = nullptr;
    if (tls) {
        ssl = SSL_new(ServerContext());
        if (ssl != nullptr) SSL_set_fd(ssl, socket);
    }
    if (!tls || (ssl != nullptr && SSL_accept(ssl) == 1)) {
        TWsPeerConn conn(socket, ssl);
        const char* name = ssl != nullptr ? SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name) : nullptr;
        if (name != nullptr) conn.ServerName = name;
        script(conn);
    }
    // SSL_free ignores nullptr and leaves the socket open, since SSL_set_fd does not pass on its
    // ownership.
    SSL_free(ssl);
    kvn::CloseSocketHard(socket);
}

}  // namespace kvntest
