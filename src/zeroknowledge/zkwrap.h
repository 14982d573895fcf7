#pragma once

#include <string>
#include <string_view>

namespace kvn {

// A data key wrapped for one X25519 public key: "w1:" ephemeral public (64 hex) ":" IV (32 hex)
// ":" wrapped key (64 hex) ":" tag (64 hex).

// The encryption and MAC keys of a wrap from the agreement and both public keys; false when the
// agreement is not 64 lowercase hex characters or is all zero.
bool ZkWrapKeys(std::string_view sharedHex, std::string_view ephemeralPubHex,
                std::string_view recipientPubHex, std::string& encKeyHex, std::string& macKeyHex);

// Wraps the data key for the recipient with a fresh ephemeral key and IV; empty for malformed
// input or an all-zero agreement. Throws like RandomHex.
std::string ZkWrap(std::string_view dataKeyHex, std::string_view recipientPubHex);

bool IsZkWrapped(std::string_view text);

// Unwraps with the own private key; false (data key empty) for a malformed or altered text, or one
// wrapped for another key. The tag is checked before anything is decrypted.
bool ZkUnwrap(std::string_view wrapped, std::string_view privateHex, std::string& dataKeyHex);

}  // namespace kvn
