#pragma once

#include <string>
#include <string_view>

namespace kvn {

// A text encrypted under the data key: "z1:" IV (32 hex) ":" cipher (two lowercase hex
// characters per byte, empty for an empty text) ":" tag (64 hex).

// Encrypts the bytes with a fresh IV; empty when the data key is not 64 lowercase hex characters.
// Throws like RandomHex.
std::string ZkEncrypt(std::string_view dataKeyHex, std::string_view plaintext);

bool IsZkCipher(std::string_view text);

// Decrypts; false (plaintext empty) for a malformed or altered text or another data key. The tag
// is checked before anything is decrypted.
bool ZkDecrypt(std::string_view dataKeyHex, std::string_view cipherText, std::string& plaintext);

// The value the server keeps to let a PC confirm it holds the current data key.
std::string ZkCheckValue(std::string_view dataKeyHex);

}  // namespace kvn
