#include "kvnnet/wsupgrade.h"

#include <openssl/evp.h>

#include <algorithm>

#include "kvnnet/wsframe.h"

namespace kvn {

namespace {

const char* const kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string Base64(const unsigned char* data, size_t length) {
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(length));
    out.resize(static_cast<size_t>(n));
    return out;
}

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) < 33; }

std::string Trim(const std::string& s) {
    auto first = std::find_if_not(s.begin(), s.end(), IsBlankOrControl);
    auto last = std::find_if_not(s.rbegin(), s.rend(), IsBlankOrControl).base();
    return first < last ? std::string(first, last) : std::string();
}

bool SameNameNoCase(const std::string& a, const std::string& b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::string WsNewKey() {
    std::string raw = WsRandomBytes(16);
    return Base64(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::string WsUpgradeRequest(const std::string& host, const std::string& path, const std::string& key) {
    return "GET " + path + " HTTP/1.1\r\n" + "Host: " + host + "\r\n" + "Upgrade: websocket\r\n" +
           "Connection: Upgrade\r\n" + "Sec-WebSocket-Key: " + key + "\r\n" + "Sec-WebSocket-Version: 13\r\n\r\n";
}

std::string WsAcceptKey(const std::string& key) {
    std::string text = key + kAcceptGuid;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) != 1) return {};
    return Base64(digest, length);
}

std::string WsHeaderValue(const std::string& header, const std::string& name) {
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find('\n', start);
        if (end == std::string::npos) end = header.size();
        std::string line = header.substr(start, end - start);
        size_t colon = line.find(':');
        if (colon != std::string::npos && SameNameNoCase(Trim(line.substr(0, colon)), name)) {
            return Trim(line.substr(colon + 1));
        }
        start = end + 1;
    }
    return {};
}

bool WsCheckUpgradeResponse(const std::string& response, const std::string& key, std::string& error) {
    if (response.substr(0, 16).find(" 101") == std::string::npos) {
        error = "Unter dieser Adresse antwortet kein KVN-Server (" + Trim(response.substr(0, response.find('\r'))) +
                ").";
        return false;
    }
    const std::string expected = WsAcceptKey(key);
    if (expected.empty() || WsHeaderValue(response, "Sec-WebSocket-Accept") != expected) {
        error = "Ungueltige Antwort des Servers.";
        return false;
    }
    error.clear();
    return true;
}

std::string WsUpgradeResponse(const std::string& clientKey) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           WsAcceptKey(clientKey) + "\r\n\r\n";
}

}  // namespace kvn
