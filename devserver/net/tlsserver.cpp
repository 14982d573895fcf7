/*
 * Prepares an OpenSSL server context and runs the server handshake on accepted sockets. The
 * certificate comes either from PEM files or from a self-signed pair that is made once and then
 * read back from a folder. One of the two Use methods must succeed before Accept, because it
 * creates the context and fills it. Each call starts with a fresh context, so nothing of an
 * earlier certificate remains.
 */
#include "devserver/net/tlsserver.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "devserver/store/jsonfile.h"
#include "kvncryptb/dpapi.h"
#include "kvncryptb/hex.h"
#include "kvnnet/tls.h"
#include "kvnnet/tlssocket.h"
#include "platform/atomicfile.h"

namespace kvn::dev {

namespace {

constexpr uint32_t kHandshakeMs = 10000;
constexpr long kValidDays = 3650;

using TKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using TCert = std::unique_ptr<X509, decltype(&X509_free)>;
using TBio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The memory belongs to the BIO, so the text is copied out; an empty BIO gives an empty string.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

bool MakeSelfSigned(TKey& key, TCert& cert) {
    key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    cert.reset(X509_new());
    if (!key || !cert) return false;
    // X.509 counts versions from zero, so 2 means version 3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from an hour ago, so a peer whose clock runs slightly behind does not see a
    // certificate from the future.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidDays * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("kvn-devserver"), -1, -1, 0);
    // Issuer and subject are the same name and the certificate is signed with its own key, which
    // makes it self-signed.
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    return X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
}

bool StoreSelfSigned(const TKey& key, const TCert& cert, const std::string& certPath,
                     const std::string& keyPath) {
    TBio certPem(BIO_new(BIO_s_mem()), &BIO_free);
    TBio keyPem(BIO_new(BIO_s_mem()), &BIO_free);
    if (!certPem || !keyPem || PEM_write_bio_X509(certPem.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return false;
    std::string keyText = BioText(keyPem.get());
    std::string stored = DpapiProtect(keyText);
    // The plain key text is overwritten as soon as the protected form exists, whether or not
    // protecting it worked.
    Wipe(keyText);
    // The key file is written last because UseSelfSigned looks for it to decide between loading
    // and making. If writing the certificate fails on first use, no key file exists and the next
    // start makes a new pair.
    return !stored.empty() && WriteFileAtomic(certPath, BioText(certPem.get())) &&
           WriteJsonFile(keyPath, {{"key", stored}});
}

bool LoadSelfSigned(const std::string& certPath, const std::string& keyPath, TKey& key, TCert& cert) {
    std::ifstream in(certPath, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    const std::string certText = read.str();  // the BIO below reads it in place
    nlohmann::json doc;
    // The object check must come before value(), which throws on any other JSON type. A missing
    // "key" becomes null and fails the string test.
    if (ReadJsonFile(keyPath, doc) != TJsonRead::Ok || !doc.is_object() ||
        !doc.value("key", nlohmann::json()).is_string())
        return false;
    std::string keyText = DpapiUnprotect(doc["key"].get<std::string>());
    // This BIO and the next do not copy their input, so certText and keyText must outlive the PEM
    // reads; keyText is wiped only after them.
    TBio certBio(BIO_new_mem_buf(certText.data(), static_cast<int>(certText.size())), &BIO_free);
    TBio keyBio(BIO_new_mem_buf(keyText.data(), static_cast<int>(keyText.size())), &BIO_free);
    if (certBio) cert.reset(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    if (keyBio) key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    Wipe(keyText);
    return key && cert;
}

}  // namespace

TTlsServer::~TTlsServer() {
    SSL_CTX_free(ctx_);
}

bool TTlsServer::NewContext(std::string& error) {
    LoadTlsLibrary();
    // Freeing a null context does nothing, so the first call needs no special case.
    SSL_CTX_free(ctx_);
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (ctx_ == nullptr) {
        error = "OpenSSL has no TLS server context";
        return false;
    }
    // Reads that find only protocol records return, so the stream's read lock is not held idle.
    SSL_CTX_clear_mode(ctx_, SSL_MODE_AUTO_RETRY);
    return true;
}

bool TTlsServer::UseFiles(const std::string& certPath, const std::string& keyPath, std::string& error) {
    if (!NewContext(error)) return false;
    if (SSL_CTX_use_certificate_chain_file(ctx_, certPath.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, keyPath.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx_) != 1) {
        // OpenSSL keeps errors in a queue per thread; leftovers could be mistaken for the result
        // of a later TLS call on this thread.
        ERR_clear_error();
        error = "cannot use the certificate " + certPath + " with the key " + keyPath;
        return false;
    }
    return true;
}

bool TTlsServer::UseSelfSigned(const std::string& folder, std::string& error) {
    if (!NewContext(error)) return false;
    const std::string certPath = folder + "/tls-cert.pem", keyPath = folder + "/tls-key.json";
    TKey key(nullptr, &EVP_PKEY_free);
    TCert cert(nullptr, &X509_free);
    std::ifstream probe(keyPath);
    // A key file that opens but cannot be decoded leads to an error, not to a new pair written
    // over it.
    bool ok = probe ? LoadSelfSigned(certPath, keyPath, key, cert)
                    : MakeSelfSigned(key, cert) && StoreSelfSigned(key, cert, certPath, keyPath);
    // The context takes its own references, so key and cert may be freed when this method returns.
    ok = ok && SSL_CTX_use_certificate(ctx_, cert.get()) == 1 && SSL_CTX_use_PrivateKey(ctx_, key.get()) == 1;
    ERR_clear_error();
    if (!ok) error = "cannot make or read the self-signed certificate in " + folder;
    return ok;
}

ssl_st* TTlsServer::Accept(TSocket socket) {
    SSL* tls = SSL_new(ctx_);
    if (tls == nullptr) return nullptr;
    SetRecvTimeout(socket, kHandshakeMs);
    SetSendTimeout(socket, kHandshakeMs);
    bool ok = TlsAttachSocket(tls, socket) && SSL_accept(tls) == 1;
    // Only the receive timeout is set back; the send timeout stays on the socket after the
    // handshake.
    SetRecvTimeout(socket, 0);
    ERR_clear_error();
    if (!ok) {
        // Only the TLS object is freed here; the socket remains the caller's to close.
        SSL_free(tls);
        return nullptr;
    }
    TlsStopWaitingOnReads(tls);
    return tls;
}

}  // namespace kvn::dev
