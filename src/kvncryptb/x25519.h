#pragma once

#include <string>
#include <string_view>

namespace kvn {

// X25519 of a scalar and a u-coordinate, both 64 hex characters (little-endian); otherwise empty.
// The scalar is clamped and the top bit of u ignored. An all-zero result is returned as 64 "0"
// characters: callers that use the value as a shared secret must refuse that text.
std::string X25519Hex(std::string_view scalarHex, std::string_view uHex);

// The public key (X25519 with the base point 9) of a private key of 64 hex characters; otherwise empty.
std::string X25519PublicHex(std::string_view privateHex);

// The text of an all-zero agreement.
inline constexpr std::string_view kZeroAgreement =
    "0000000000000000000000000000000000000000000000000000000000000000";

}  // namespace kvn
