/*
 * Turns a password into a self-describing text and checks a password against such a text. Both
 * directions share one PBKDF2 derivation, and the iteration count and salt travel in the text, so
 * hashes made with another count still verify. Every field is checked before the costly derivation
 * starts.
 */
#include "devserver/store/passwordhash.h"

#include <openssl/evp.h>

#include <charconv>

#include "kvncryptb/hex.h"
#include "kvncryptb/random.h"

namespace kvn::dev {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

std::string Derive(std::string_view password, const std::string& salt, int iterations) {
    std::string out(kHashBytes, '\0');
    int ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                               reinterpret_cast<const unsigned char*>(salt.data()),
                               static_cast<int>(salt.size()), iterations, EVP_sha256(),
                               static_cast<int>(out.size()), reinterpret_cast<unsigned char*>(out.data()));
    // A success is always 32 bytes long, so empty can stand for a failure in OpenSSL.
    return ok == 1 ? out : std::string();
}

// Splits "a$b$c$d" into exactly four pieces.
bool SplitStored(std::string_view stored, std::string_view (&parts)[4]) {
    for (int i = 0; i < 3; ++i) {
        size_t dollar = stored.find('$');
        if (dollar == std::string_view::npos) return false;
        parts[i] = stored.substr(0, dollar);
        stored.remove_prefix(dollar + 1);
    }
    parts[3] = stored;
    // Three cuts leave "d" of "a$b$c$d"; a fifth piece would leave a "$" in the rest and is
    // refused.
    return stored.find('$') == std::string_view::npos;
}

}  // namespace

std::string HashPassword(std::string_view password, int iterations) {
    std::string salt = HexDecode(RandomHex(kSaltBytes));
    std::string hash = Derive(password, salt, iterations);
    if (hash.empty()) return {};
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + HexEncode(salt) + "$" +
           HexEncode(hash);
}

bool VerifyPassword(std::string_view password, const std::string& stored) {
    std::string_view parts[4];
    if (!SplitStored(stored, parts) || parts[0] != kScheme) return false;
    int iterations = 0;
    auto [end, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    // from_chars stops at the first non-digit and accepts a minus sign: the end test refuses
    // "600000x", the lower bound "-5". The upper bound limits the time one stored value can cost.
    if (ec != std::errc() || end != parts[1].data() + parts[1].size() || iterations < 1 ||
        iterations > kMaxPbkdf2Iterations || !IsHex(parts[2], kSaltBytes) || !IsHex(parts[3], kHashBytes))
        return false;
    std::string hash = Derive(password, HexDecode(parts[2]), iterations);
    return ConstTimeEqual(hash, HexDecode(parts[3]));
}

}  // namespace kvn::dev
