#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>

namespace kvntest {

struct TPem {
    std::string cert, key;
};

inline std::string BioText(BIO* bio) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(n));
}

// A fresh P-256 key and a self-signed certificate for it, valid for days from now.
inline TPem SelfSigned(const std::string& name, int days) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), int64_t{days} * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert, subject);
    X509_sign(cert, key, EVP_sha256());
    BIO* certOut = BIO_new(BIO_s_mem());
    BIO* keyOut = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certOut, cert);
    PEM_write_bio_PrivateKey(keyOut, key, nullptr, nullptr, 0, nullptr, nullptr);
    TPem pem{BioText(certOut), BioText(keyOut)};
    BIO_free(certOut);
    BIO_free(keyOut);
    X509_free(cert);
    EVP_PKEY_free(key);
    return pem;
}

// The first line of Base64 of a PEM block: what would show if the key leaked.
inline std::string KeyBody(const std::string& pem) {
    size_t start = pem.find('\n') + 1;
    return pem.substr(start, pem.find('\n', start) - start);
}

}  // namespace kvntest
