#pragma once

#include <cstdint>
#include <string>

namespace kvn {

// Splits a server address "ws://host[:port][/path]" or "wss://host[:port][/path]" (scheme in any
// case; default port 80 or 443, default path "/"). False when the address is not usable: another
// scheme, an empty host, a port that is not a number from 1 to 65535, or blanks or control
// characters inside it (they would break the upgrade request).
bool ParseWsUrl(const std::string& url, std::string& host, uint16_t& port, bool& secure, std::string& path);

}  // namespace kvn
