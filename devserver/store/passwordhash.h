#pragma once

#include <string>
#include <string_view>

namespace kvn::dev {

constexpr int kDefaultPbkdf2Iterations = 600000;
constexpr int kMaxPbkdf2Iterations = 10000000;

// Salted PBKDF2-HMAC-SHA-256 of a password in the stored form
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>" (16 bytes of salt, 32 of hash).
std::string HashPassword(std::string_view password, int iterations);

// True when the password gives the stored hash; false for any other password and for a stored
// value that is not in the form above. The hash comparison takes the same time wherever it differs.
bool VerifyPassword(std::string_view password, const std::string& stored);

}  // namespace kvn::dev
