/*
 * Converts between bytes and hex and holds small helpers for comparing, displaying and wiping key
 * material. Decoding is lenient and cannot report an error, so callers pair it with the strict
 * IsHex when the input must be well formed.
 */
#include "kvncryptb/hex.h"

#include <openssl/crypto.h>

#include <cctype>

namespace kvn {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

int Nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 15;
}

}  // namespace

std::string HexEncode(const void* bytes, size_t count) {
    const auto* in = static_cast<const unsigned char*>(bytes);
    std::string out(2 * count, '\0');
    for (size_t i = 0; i < count; ++i) {
        // The byte 0x3c gives '3' from its high half, then 'c' from its low half.
        out[2 * i] = kDigits[in[i] >> 4];
        out[2 * i + 1] = kDigits[in[i] & 15];
    }
    return out;
}

std::string HexEncode(std::string_view bytes) {
    return HexEncode(bytes.data(), bytes.size());
}

std::string HexDecode(std::string_view hex) {
    std::string out(hex.size() / 2, '\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(Nibble(hex[2 * i]) << 4 | Nibble(hex[2 * i + 1]));
    return out;
}

bool IsHex(std::string_view text, size_t count) {
    if (text.size() != 2 * count) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool ConstTimeEqual(std::string_view a, std::string_view b) {
    // Two empty strings count as unequal, so a missing value never matches another missing value.
    if (a.size() != b.size() || a.empty()) return false;  // lengths are not secret
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string GroupedCode(std::string_view hexDigest) {
    std::string code;
    // A digest shorter than 16 characters gives a shorter code; the hyphens come before characters
    // 4, 8 and 12, counted from zero.
    for (size_t i = 0; i < 16 && i < hexDigest.size(); ++i) {
        if (i > 0 && i % 4 == 0) code += '-';
        code += static_cast<char>(std::toupper(static_cast<unsigned char>(hexDigest[i])));
    }
    return code;
}

void Wipe(std::string& secret) {
    // Zeroes the current characters and leaves the length as it is.
    OPENSSL_cleanse(secret.data(), secret.size());
}

}  // namespace kvn
