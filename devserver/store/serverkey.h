#pragma once

#include <string>

namespace kvn::dev {

// The server's long-term X25519 key, made once and kept in the data folder, protected for the
// user account the server runs under. Gives the private key as 64 hex characters; false with an
// English error when the stored key cannot be read (a new one is then NOT made, so the server's
// fingerprint never changes behind the technicians' backs) or a new one cannot be stored.
bool LoadOrCreateServerKey(const std::string& path, std::string& privateHex, std::string& error);

}  // namespace kvn::dev
