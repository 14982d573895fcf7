/*
 * Computes SHA-256 digests and HMAC-SHA-256 codes through OpenSSL, singly or in batches.
 * THmacSha256 sets up its key once and reuses the context for each message, so its methods change
 * shared state and one object must not serve two threads at once. MacMany hands groups of equally
 * sized messages to the wide routine where that exists and sends the rest through Mac. OpenSSL
 * failures surface as exceptions, not as empty digests.
 */
#include "kvncryptb/digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "kvncryptb/hex.h"
#include "kvncryptb/hmacwide.h"
#include "kvncryptb/sha256wide.h"
#include "kvncryptb/wideswitch.h"

namespace kvn {

TDigest Sha256(std::string_view bytes) {
    TDigest digest{};
    if (!EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha256(), nullptr))
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

std::string Sha256Hex(std::string_view bytes) {
    const TDigest digest = Sha256(bytes);
    return HexEncode(digest.data(), digest.size());
}

void THmacSha256::TFree::operator()(evp_mac_ctx_st* ctx) const {
    EVP_MAC_CTX_free(ctx);
}

THmacSha256::THmacSha256(std::string_view key) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    ctx_.reset(mac ? EVP_MAC_CTX_new(mac) : nullptr);
    EVP_MAC_free(mac);  // the context keeps its own reference
    char digest[] = "SHA256";
    // The length 0 makes OpenSSL measure the string itself.
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_END};
    // An empty key still needs a non-null pointer.
    static const unsigned char kNoKey = 0;
    // OpenSSL reads a null key as "keep the current key", which a fresh context does not have.
    const auto* keyBytes = key.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(key.data());
    if (!ctx_ || !EVP_MAC_init(ctx_.get(), keyBytes, key.size(), params))
        throw std::runtime_error("HMAC-SHA-256 is not available");
    // Without this second key setup wide_ stays null, and MacMany computes each code with Mac.
    if (Sha256WideAvailable() && WideRoutinesEnabled()) wide_ = std::make_unique<TWideHmacKey>(key);
}

THmacSha256::~THmacSha256() = default;
THmacSha256::THmacSha256(THmacSha256&&) noexcept = default;
THmacSha256& THmacSha256::operator=(THmacSha256&&) noexcept = default;

// The pieces are hashed as one message without separators, so "ab", "c" and "a", "bc" give the
// same code.
TDigest THmacSha256::Mac(std::initializer_list<std::string_view> pieces) {
    TDigest mac{};
    size_t size = 0;
    // Init without a key starts a new message under the key set up in the constructor.
    bool ok = EVP_MAC_init(ctx_.get(), nullptr, 0, nullptr);
    for (std::string_view piece : pieces)
        ok = ok &&
             EVP_MAC_update(ctx_.get(), reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    if (!ok || !EVP_MAC_final(ctx_.get(), mac.data(), &size, mac.size()))
        throw std::runtime_error("HMAC failed");
    return mac;
}

// Writes macs[i] for inputs[i], so macs needs at least as many elements as inputs.
void THmacSha256::MacMany(std::span<const TMacInput> inputs, std::span<TDigest> macs) {
    const auto sameSizes = [](const TMacInput& a, const TMacInput& b) {
        return a.Head.size() == b.Head.size() && a.Body.size() == b.Body.size();
    };
    for (size_t start = 0; start < inputs.size();) {
        size_t end = start + 1;
        // Only neighbours are grouped. With equal heads and body sizes 10, 10, 20, the first two
        // form a group and the third starts a new one.
        while (end < inputs.size() && end - start < kSha256Lanes && sameSizes(inputs[end], inputs[start]))
            ++end;
        // Groups that are too small or whose head is too long take the single path, which has
        // neither limit.
        if (wide_ && end - start >= TWideHmacKey::kMinMessages &&
            inputs[start].Head.size() <= TWideHmacKey::kMaxHead) {
            wide_->Mac(&inputs[start], end - start, &macs[start]);
        } else {
            for (size_t i = start; i < end; ++i) macs[i] = Mac({inputs[i].Head, inputs[i].Body});
        }
        start = end;
    }
}

TDigest HmacSha256(std::string_view key, std::string_view message) {
    return THmacSha256(key).Mac({message});
}

std::string HmacHex(std::string_view keyHex, std::string_view message) {
    std::string key = HexDecode(keyHex);
    const TDigest mac = HmacSha256(key, message);
    // Overwrites the decoded key before its memory is released; the code is already computed.
    OPENSSL_cleanse(key.data(), key.size());
    return HexEncode(mac.data(), mac.size());
}

}  // namespace kvn
