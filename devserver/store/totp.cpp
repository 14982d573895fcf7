/*
 * Makes and checks time-based one-time codes and builds the link that carries a secret to an
 * authenticator app. Secrets travel as Base32 text; TotpMatches decodes one to raw bytes and
 * compares the given code with what TotpCode computes for three neighbouring time steps.
 */
#include "devserver/store/totp.h"

#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <cstdio>

#include "kvncryptb/hex.h"
#include "kvncryptb/random.h"

namespace kvn::dev {

namespace {

constexpr std::string_view kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr size_t kSecretBytes = 20;

int Base32Value(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    size_t pos = kBase32.find(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

bool IsSixDigits(std::string_view code) {
    if (code.size() != 6) return false;
    for (char c : code)
        if (c < '0' || c > '9') return false;
    return true;
}

// Any character of a URI component other than the unreserved ones is percent-encoded.
std::string UriComponent(std::string_view text) {
    std::string out;
    // The unsigned type is needed, as std::isalnum is undefined for negative values. A UTF-8 "ü"
    // comes out as "%C3%BC".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            char esc[4];
            std::snprintf(esc, sizeof esc, "%%%02X", c);
            out += esc;
        }
    }
    return out;
}

}  // namespace

std::string NewTotpSecret() {
    // RandomHex counts bytes, so this is 160 bits, which fill exactly 32 Base32 characters with no
    // bits left over.
    return Base32Encode(HexDecode(RandomHex(kSecretBytes)));
}

std::string Base32Encode(std::string_view bytes) {
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char b : bytes) {
        buffer = (buffer << 8) | b;
        bits += 8;
        // At most 4 bits wait from the byte before, so older bits shifted out of the buffer are
        // already written. Example: "f" is 01100110; 01100 gives "M", and the remaining 110 is
        // filled up to 11000 after the loop and gives "Y".
        while (bits >= 5) {
            out.push_back(kBase32[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    if (bits > 0) out.push_back(kBase32[(buffer << (5 - bits)) & 31]);
    return out;
}

bool Base32Decode(std::string_view text, std::string& bytes) {
    bytes.clear();
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == ' ' || c == '=') continue;
        int v = Base32Value(c);
        if (v < 0) return false;
        buffer = (buffer << 5) | static_cast<uint32_t>(v);
        bits += 5;
        if (bits >= 8) {
            bytes.push_back(static_cast<char>((buffer >> (bits - 8)) & 0xFF));
            bits -= 8;
        }
    }
    // Fewer than 8 leftover bits are dropped: "MY" has 10 bits, giving the byte "f" and 2 unused
    // bits.
    return true;
}

std::string TotpCode(std::string_view secretBytes, int64_t step) {
    std::array<unsigned char, 8> counter{};
    // The step goes in with its highest byte first, so the loop fills the array from the end.
    for (int i = 7; i >= 0; --i) {
        counter[static_cast<size_t>(i)] = static_cast<unsigned char>(step & 0xFF);
        step >>= 8;
    }
    std::array<unsigned char, 20> mac{};
    size_t macLen = 0;
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, secretBytes.data(), secretBytes.size(),
                  counter.data(), counter.size(), mac.data(), mac.size(), &macLen) == nullptr ||
        macLen != mac.size())
        return {};
    // Dynamic truncation (RFC 4226, section 5.3).
    size_t offset = mac[19] & 0x0F;
    // The offset is at most 15, so the last byte read is mac[18]. Masking the top bit keeps the
    // value within 31 bits.
    uint32_t value = (static_cast<uint32_t>(mac[offset] & 0x7F) << 24) |
                     (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                     (static_cast<uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
    char code[8];
    // Leading zeros belong to the code: a remainder of 4711 becomes "004711".
    std::snprintf(code, sizeof code, "%06u", value % 1000000);
    return code;
}

bool TotpMatches(std::string_view secretBase32, std::string_view code, int64_t unixSeconds,
                 int64_t* matchedStep) {
    std::string secret;
    if (!IsSixDigits(code) || !Base32Decode(secretBase32, secret) || secret.empty()) return false;
    int64_t step = unixSeconds / kTotpStepSeconds;
    int64_t matched = -1;
    // At 1000 seconds the step is 33, so 32, 33 and 34 are tried. The loop does not stop at a
    // match, which keeps the number of comparisons the same.
    for (int64_t s = step - 1; s <= step + 1; ++s)
        if (ConstTimeEqual(TotpCode(secret, s), code)) matched = s;
    Wipe(secret);
    if (matchedStep != nullptr) *matchedStep = matched;
    return matched >= 0;
}

std::string TotpUri(std::string_view secretBase32, std::string_view account) {
    // The digits and the period are literals here and have to agree with TotpCode and
    // kTotpStepSeconds.
    return "otpauth://totp/KVN:" + UriComponent(account) + "?secret=" + std::string(secretBase32) +
           "&issuer=KVN&algorithm=SHA1&digits=6&period=30";
}

}  // namespace kvn::dev
