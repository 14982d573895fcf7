#pragma once

#include <string>

namespace kvn::dev {

// What the server shows of an own certificate for the built-in proxy.
struct TProxyCertInfo {
    std::string notBefore, notAfter;  // "yyyy-mm-dd" (UTC)
    std::string issuer;               // the issuer's common name, else its one-line name
};

// Checks an own certificate: certPem must hold a PEM X.509 certificate (the first one is the
// server's, more may follow as its chain); the private key comes from keyPem or, when that is
// empty, from a private-key block inside certPem, and must belong to the certificate. On success
// chain holds the certificates alone, key the private key (PKCS#8 PEM) and info what is shown.
// False with a German reason; the reason never quotes the key.
bool CheckProxyCertificate(const std::string& certPem, const std::string& keyPem, std::string& chain,
                           std::string& key, TProxyCertInfo& info, std::string& error);

// Keeps the certificate and key in the data folder, the key protected for the server's user
// account like the server's other secrets. False with a German reason.
bool StoreProxyCertificate(const std::string& dataDir, const std::string& chain, const std::string& key,
                           std::string& error);
// The stored certificate's details; false when there is none usable (its key included).
bool LoadProxyCertificate(const std::string& dataDir, TProxyCertInfo& info);

}  // namespace kvn::dev
