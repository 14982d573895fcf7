/*
 * Checks a certificate and private key given as PEM, keeps them in two files of the data folder,
 * and reads them back. CheckProxyCertificate turns the input into a chain text and a key text, the
 * form in which StoreProxyCertificate takes them. LoadProxyCertificate repeats the test that both
 * belong together, as the files are written one after the other. OpenSSL objects are held by
 * owning pointers that free them on every return.
 */
#include "devserver/store/proxycert.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "devserver/store/jsonfile.h"
#include "kvncryptb/dpapi.h"
#include "kvncryptb/hex.h"
#include "platform/atomicfile.h"

namespace kvn::dev {

namespace {

// Appended directly to the data folder's path, hence the leading slash.
constexpr const char* kCertFile = "/proxy-cert.pem";
constexpr const char* kKeyFile = "/proxy-key.json";

struct TBioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct TX509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct TKeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using TBio = std::unique_ptr<BIO, TBioFree>;
using TX509 = std::unique_ptr<X509, TX509Free>;
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;

// The BIO reads from text without copying it, so text must outlive the BIO.
TBio ReadBio(const std::string& text) {
    return TBio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Everything written to a memory BIO as text; secret-memory BIOs clear themselves when freed.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    // data points into the BIO's own buffer and is gone once the BIO is freed, so the text is
    // copied out.
    long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

std::string DateText(const ASN1_TIME* time) {
    std::tm tm{};
    // For a null time ASN1_TIME_to_tm would give the current time, so null is ruled out first.
    if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return {};
    char text[16];
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return std::string(text, n);
}

std::string IssuerText(X509* cert) {
    X509_NAME* name = X509_get_issuer_name(cert);
    int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (at >= 0) {
        unsigned char* utf8 = nullptr;
        // On success OpenSSL allocates the UTF-8 text, which has to be released with OPENSSL_free;
        // a negative result leaves nothing to release.
        int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
        if (n >= 0) {
            std::string cn(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
            OPENSSL_free(utf8);
            return cn;
        }
    }
    char line[256];
    return X509_NAME_oneline(name, line, sizeof line) ? std::string(line) : std::string();
}

TProxyCertInfo Describe(X509* cert) {
    return {DateText(X509_get0_notBefore(cert)), DateText(X509_get0_notAfter(cert)), IssuerText(cert)};
}

// The certificates of the text, in order, written anew as PEM; empty when there is none.
std::string ChainOf(const std::string& pem, TX509& first) {
    TBio in = ReadBio(pem);
    TBio out(BIO_new(BIO_s_mem()));
    if (!in || !out) return {};
    // The PEM reader passes over blocks of other types, so a private key in the same text neither
    // stops the loop nor gets into the chain.
    while (TX509 cert{PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)}) {
        PEM_write_bio_X509(out.get(), cert.get());
        // Moved only after it was written, since the move empties cert. first has to come in empty
        // to receive the server's certificate.
        if (!first) first = std::move(cert);
    }
    ERR_clear_error();  // the end of the text ends the loop with an error
    return BioText(out.get());
}

TKey ReadKey(const std::string& pem) {
    TBio in = ReadBio(pem);
    TKey key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
    ERR_clear_error();
    return key;
}

std::string KeyText(EVP_PKEY* key) {
    // The key is written without a cipher, therefore into OpenSSL's secure memory; its protection
    // on disk is added in StoreProxyCertificate.
    TBio out(BIO_new(BIO_s_secmem()));
    if (!out || PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    return BioText(out.get());
}

}  // namespace

bool CheckProxyCertificate(const std::string& certPem, const std::string& keyPem, std::string& chain,
                           std::string& key, TProxyCertInfo& info, std::string& error) {
    TX509 cert;
    // chain is set even when a later check fails, so the outputs count only after a true result.
    chain = ChainOf(certPem, cert);
    if (!cert) {
        error = "Das Zertifikat ist kein PEM-Zertifikat (X.509).";
        return false;
    }
    // ReadKey skips certificate blocks in turn, so a combined file can serve as both inputs.
    TKey privateKey = ReadKey(keyPem.empty() ? certPem : keyPem);
    if (!privateKey) {
        error = keyPem.empty() ? "In der Zertifikatsdatei steht kein privater Schlüssel."
                               : "Der private Schlüssel ist nicht lesbar (PEM, ohne Passwort).";
        return false;
    }
    if (X509_check_private_key(cert.get(), privateKey.get()) != 1) {
        ERR_clear_error();
        error = "Der private Schlüssel passt nicht zum Zertifikat.";
        return false;
    }
    // Written anew from the parsed key, so whatever PEM form came in, the stored one is uniform.
    key = KeyText(privateKey.get());
    if (key.empty()) {
        error = "Der private Schlüssel ließ sich nicht übernehmen.";
        return false;
    }
    info = Describe(cert.get());
    return true;
}

bool StoreProxyCertificate(const std::string& dataDir, const std::string& chain, const std::string& key,
                           std::string& error) {
    std::string stored = DpapiProtect(key);
    // The certificate is written only once the key is stored. If that second write fails, a new
    // key may lie beside an old certificate, which LoadProxyCertificate then refuses as a
    // mismatch.
    bool ok = !stored.empty() && WriteJsonFile(dataDir + kKeyFile, {{"key", stored}}) &&
              WriteFileAtomic(dataDir + kCertFile, chain);
    Wipe(stored);
    if (!ok) error = "Zertifikat und Schlüssel ließen sich nicht speichern.";
    return ok;
}

bool LoadProxyCertificate(const std::string& dataDir, TProxyCertInfo& info) {
    nlohmann::json doc;
    if (ReadJsonFile(dataDir + kKeyFile, doc) != TJsonRead::Ok || !doc.is_object() || !doc.contains("key") ||
        !doc["key"].is_string())
        return false;
    std::string key = DpapiUnprotect(doc["key"].get<std::string>());
    std::ifstream in(dataDir + kCertFile, std::ios::binary);
    std::ostringstream pem;
    // Without a certificate file nothing is read, ChainOf finds no certificate and the result is
    // false.
    pem << in.rdbuf();
    TX509 cert;
    ChainOf(pem.str(), cert);
    TKey privateKey = key.empty() ? nullptr : ReadKey(key);
    // The parsed key holds its own copy, so the plain text can be erased before the comparison.
    Wipe(key);
    bool ok = cert && privateKey && X509_check_private_key(cert.get(), privateKey.get()) == 1;
    ERR_clear_error();
    if (ok) info = Describe(cert.get());
    return ok;
}

}  // namespace kvn::dev
