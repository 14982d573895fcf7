#pragma once

#include <string>

namespace kvn {

// The HTTP upgrade that opens a WebSocket connection (RFC 6455), both sides.

// Longest upgrade header read before giving up.
constexpr size_t kWsMaxUpgradeHeader = 16384;

// A fresh Sec-WebSocket-Key: 16 random bytes in Base64.
std::string WsNewKey();

// The client's request, byte for byte: no port in the Host line, no other headers.
std::string WsUpgradeRequest(const std::string& host, const std::string& path, const std::string& key);

// Base64(SHA-1(key + the RFC 6455 GUID)): the Sec-WebSocket-Accept value for a key.
std::string WsAcceptKey(const std::string& key);

// The trimmed value of the first header line whose trimmed name equals name (ASCII case ignored);
// empty when there is none.
std::string WsHeaderValue(const std::string& header, const std::string& name);

// Checks the server's reply to the request made with key. False with the text to show when it is
// not a WebSocket upgrade or its accept value is wrong or missing.
bool WsCheckUpgradeResponse(const std::string& response, const std::string& key, std::string& error);

// A server's "101 Switching Protocols" reply to a request that carried clientKey.
std::string WsUpgradeResponse(const std::string& clientKey);

}  // namespace kvn
