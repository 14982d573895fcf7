#include "clientform/server/proxyfiles.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kvncryptb/hex.h"
#include "kvnlang/kvnlang.h"
#include "kvnlang/utf8text.h"

namespace kvn {

namespace {

// A PEM file is a few kilobytes; anything this large is not one.
constexpr size_t kMostPemBytes = 1 << 20;

// Empty on success, else the system's reason.
std::string ReadText(const std::string& path, std::string& text) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::strerror(errno);
    char buffer[4096];
    text.reserve(kMostPemBytes + sizeof buffer);  // one buffer: growing would leave copies behind
    size_t n;
    while (text.size() <= kMostPemBytes && (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        text.append(buffer, n);
    OPENSSL_cleanse(buffer, sizeof buffer);
    if (text.size() > kMostPemBytes) return T("größer als 1 MiB");
    if (std::ferror(file.get())) return std::strerror(errno);
    return {};
}

}  // namespace

TProxyFiles::~TProxyFiles() {
    Wipe(cert);
    Wipe(key);
}

std::string ReadProxyFiles(const std::string& certPath, const std::string& keyPath, TProxyFiles& files) {
    if (certPath.empty()) return keyPath.empty() ? std::string() : T("Bitte auch das Zertifikat auswählen.");
    const struct {
        const std::string& path;
        std::string& text;
        const char* notPem;
    } choices[] = {{certPath, files.cert, "Das Zertifikat muss eine PEM-Datei sein (Text, nicht DER)."},
                   {keyPath, files.key, "Der Schlüssel muss eine PEM-Datei sein (Text, nicht DER)."}};
    for (const auto& choice : choices) {
        if (choice.path.empty()) continue;
        if (std::string error = ReadText(choice.path, choice.text); !error.empty())
            return T("Datei nicht lesbar: ") + error;
        // PEM is text; a binary file could not even go into the request.
        if (!IsUtf8(choice.text)) return T(choice.notPem);
    }
    if (keyPath.empty() && files.cert.find("PRIVATE KEY-----") == std::string::npos)
        return T("In der Zertifikatsdatei steht kein privater Schlüssel - bitte die Schlüsseldatei ") +
               T("zusätzlich auswählen.");
    return {};
}

}  // namespace kvn
