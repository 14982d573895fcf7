/*
 * Writes and checks the header texts of the WebSocket upgrade. A client makes a key, sends it in
 * the request and must pass that same key when checking the reply; a server puts the accept value
 * for the client's key into its response. Both sides derive that value through the same function,
 * so they agree by construction.
 */
#include "kvnnet/wsupgrade.h"

#include <openssl/evp.h>

#include "kvncryptb/base64.h"
#include "kvnlang/asciitext.h"
#include "kvnnet/wsframe.h"

namespace kvn {

namespace {

const char* const kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

}  // namespace

std::string WsNewKey() {
    std::string key;
    Base64Append(WsRandomBytes(16), key);
    return key;
}

std::string WsUpgradeRequest(const std::string& host, const std::string& path, const std::string& key) {
    return "GET " + path + " HTTP/1.1\r\n" + "Host: " + host + "\r\n" + "Upgrade: websocket\r\n" +
           "Connection: Upgrade\r\n" + "Sec-WebSocket-Key: " + key + "\r\n" +
           "Sec-WebSocket-Version: 13\r\n\r\n";
}

std::string WsAcceptKey(const std::string& key) {
    std::string text = key + kAcceptGuid;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest gives an empty result, which the response check treats as a mismatch. On
    // success the 20 bytes of SHA-1 become 28 Base64 characters.
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) != 1) return {};
    std::string accept;
    Base64Append(std::string_view(reinterpret_cast<const char*>(digest), length), accept);
    return accept;
}

std::string WsHeaderValue(const std::string& header, const std::string& name) {
    size_t start = 0;
    while (start < header.size()) {
        // Lines are cut at the line feed alone; the carriage return left at the end goes when the
        // value is trimmed.
        size_t end = header.find('\n', start);
        if (end == std::string::npos) end = header.size();
        std::string line = header.substr(start, end - start);
        size_t colon = line.find(':');
        if (colon != std::string::npos && EqualsNoCase(TrimBlanksAndControls(line.substr(0, colon)), name)) {
            return TrimBlanksAndControls(line.substr(colon + 1));
        }
        start = end + 1;
    }
    return {};
}

bool WsCheckUpgradeResponse(const std::string& response, const std::string& key, std::string& error) {
    // Only the start of the status line is searched: "HTTP/1.1 101" has the match at offset 8, and
    // a 101 further on does not count.
    if (response.substr(0, 16).find(" 101") == std::string::npos) {
        error = "Unter dieser Adresse antwortet kein KVN-Server (" +
                TrimBlanksAndControls(response.substr(0, response.find('\r'))) + ").";
        return false;
    }
    // The empty case is refused by itself, because a missing header also reads as empty and would
    // otherwise compare equal.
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
