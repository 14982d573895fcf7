#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvn::dev {

// Time-based one-time codes (RFC 6238): HMAC-SHA-1, 6 digits, 30 s steps.
constexpr int64_t kTotpStepSeconds = 30;

// A fresh secret of 20 random bytes in Base32 (RFC 4648 alphabet, no padding), as authenticator
// apps expect it.
std::string NewTotpSecret();

// Base32 without padding; decoding ignores case, spaces and "=" and fails on any other character.
std::string Base32Encode(std::string_view bytes);
bool Base32Decode(std::string_view text, std::string& bytes);

// The code of a time step for a secret given as raw bytes.
std::string TotpCode(std::string_view secretBytes, int64_t step);

// True when code is the code of the step of unixSeconds or of one step before or after it; the
// step it belongs to goes to matchedStep (-1 when none). False for a secret that is not Base32
// and for a code that is not six digits.
bool TotpMatches(std::string_view secretBase32, std::string_view code, int64_t unixSeconds,
                 int64_t* matchedStep = nullptr);

// The provisioning link that authenticator apps read from a QR code.
std::string TotpUri(std::string_view secretBase32, std::string_view account);

}  // namespace kvn::dev
