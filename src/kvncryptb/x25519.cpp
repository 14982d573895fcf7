/*
 * Computes X25519 agreements and public keys on hex text through OpenSSL's raw key interface. Both
 * functions check the text length, build the private key with the same helper and return hex
 * again. Keys and contexts sit in owning pointers, so every early return frees them.
 */
#include "kvncryptb/x25519.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

#include "kvncryptb/hex.h"

namespace kvn {

namespace {

constexpr size_t kSize = 32;

struct TKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TKeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;

// The library clamps the scalar itself; the decoded copy is wiped at once.
TKey PrivateKey(std::string_view privateHex) {
    std::string scalar = HexDecode(privateHex);
    TKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr,
                                          reinterpret_cast<const unsigned char*>(scalar.data()), kSize));
    OPENSSL_cleanse(scalar.data(), scalar.size());
    return key;
}

}  // namespace

// Failure has two forms: empty for a wrong length or a key or context that cannot be set up, and
// kZeroAgreement when the derivation itself fails. A caller that needs a secret has to refuse
// both.
std::string X25519Hex(std::string_view scalarHex, std::string_view uHex) {
    if (scalarHex.size() != 2 * kSize || uHex.size() != 2 * kSize) return {};
    const std::string u = HexDecode(uHex);
    TKey own = PrivateKey(scalarHex);
    TKey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr,
                                          reinterpret_cast<const unsigned char*>(u.data()), kSize));
    if (!own || !peer) return {};
    std::unique_ptr<EVP_PKEY_CTX, TKeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    unsigned char shared[kSize];
    // Goes in as the room in the buffer and comes back as the bytes written, hence the comparison
    // with kSize below.
    size_t size = sizeof shared;
    // The final 0 leaves out the library's separate check of the peer key; a low-order u shows up
    // as a failing derivation instead.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 0) != 1)
        return {};
    // The library refuses to hand out an all-zero agreement; report it as that value, which
    // every caller checks for.
    if (EVP_PKEY_derive(ctx.get(), shared, &size) != 1 || size != kSize) return std::string(kZeroAgreement);
    std::string result = HexEncode(shared, kSize);
    OPENSSL_cleanse(shared, sizeof shared);
    return result;
}

std::string X25519PublicHex(std::string_view privateHex) {
    if (privateHex.size() != 2 * kSize) return {};
    TKey key = PrivateKey(privateHex);
    unsigned char pub[kSize];
    size_t size = sizeof pub;
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), pub, &size) != 1 || size != kSize) return {};
    return HexEncode(pub, kSize);
}

}  // namespace kvn
