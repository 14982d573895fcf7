#pragma once

#include <string>

namespace kvn::dev {

// The sealed form of a backup: Base64 of a short header (magic, format, PBKDF2 iteration count,
// salt, nonce, password check value), the AES-256-GCM cipher text and its tag. The key and the
// check value come from the backup password through PBKDF2-HMAC-SHA-256 with the random salt;
// the header is authenticated with the contents.
constexpr int kBackupIterations = 200000;

// Empty when the random source or the cipher fails.
std::string SealBackup(const std::string& plain, const std::string& password,
                       int iterations = kBackupIterations);

enum class TBackupOpen { Ok, WrongPassword, Damaged };
// plain is set only on Ok.
TBackupOpen OpenBackup(const std::string& sealed, const std::string& password, std::string& plain);

}  // namespace kvn::dev
