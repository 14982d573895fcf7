#pragma once

#include <string>

namespace kvn {

// The PEM texts the proxy configuration sends: the certificate (which may hold the private key
// too) and the key. Both are wiped when the holder ends.
struct TProxyFiles {
    std::string cert, key;
    TProxyFiles() = default;
    TProxyFiles(const TProxyFiles&) = delete;
    TProxyFiles& operator=(const TProxyFiles&) = delete;
    ~TProxyFiles();
};

// Reads the chosen certificate and key files (either path may be empty). Empty on success, else
// the translated reason why nothing may be sent: a key without a certificate, a file that cannot
// be read or is no text (DER, binary), a certificate without a private key when no key file was
// chosen.
std::string ReadProxyFiles(const std::string& certPath, const std::string& keyPath, TProxyFiles& files);

}  // namespace kvn
