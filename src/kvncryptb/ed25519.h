#pragma once

#include <string>
#include <string_view>

namespace kvn {

// Ed25519 (RFC 8032) with keys and signatures as lowercase hex: a private key is its 32-byte seed
// (64 characters), a public key 32 bytes (64), a signature 64 bytes (128).

// A fresh private key from the system's random source; empty when that fails.
std::string Ed25519NewPrivateHex();

// The public key of a private key; empty when it is not 64 hex characters.
std::string Ed25519PublicHex(std::string_view privateHex);

// The signature of message; empty when the key is not 64 hex characters.
std::string Ed25519SignHex(std::string_view privateHex, std::string_view message);

// True when signatureHex (128 lowercase hex) is publicHex's (64 lowercase hex) over message.
bool Ed25519Verify(std::string_view publicHex, std::string_view message, std::string_view signatureHex);

}  // namespace kvn
