/*
 * Creates Ed25519 keys, signs and verifies through OpenSSL's EVP interface, taking hex at the
 * boundary and working on raw bytes inside. Each call builds its key object from the hex and frees
 * it on return, so no state lasts between calls. Malformed keys and library failures look the same
 * to the caller: an empty string or false.
 */
#include "kvncryptb/ed25519.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

#include "kvncryptb/hex.h"
#include "kvncryptb/random.h"

namespace kvn {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kSignatureSize = 64;

struct TKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TMdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TMdCtx = std::unique_ptr<EVP_MD_CTX, TMdCtxFree>;

const unsigned char* Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The decoded seed is wiped at once; the library keeps its own copy.
TKey PrivateKey(std::string_view privateHex) {
    // HexDecode accepts any character, so this check is what guarantees a real key and the 32
    // bytes read below.
    if (!IsHex(privateHex, kKeySize)) return nullptr;
    std::string seed = HexDecode(privateHex);
    TKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, Bytes(seed), kKeySize));
    Wipe(seed);
    return key;
}

}  // namespace

// Any 32 bytes are a valid Ed25519 seed, so random hex is already a private key.
std::string Ed25519NewPrivateHex() {
    try {
        return RandomHex(kKeySize);
    } catch (const std::exception&) {
        return {};
    }
}

std::string Ed25519PublicHex(std::string_view privateHex) {
    TKey key = PrivateKey(privateHex);
    unsigned char pub[kKeySize];
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    size_t size = sizeof pub;
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), pub, &size) != 1 || size != kKeySize) return {};
    return HexEncode(pub, kKeySize);
}

std::string Ed25519SignHex(std::string_view privateHex, std::string_view message) {
    TKey key = PrivateKey(privateHex);
    TMdCtx ctx(EVP_MD_CTX_new());
    unsigned char signature[kSignatureSize];
    size_t size = sizeof signature;
    // Ed25519 hashes the message itself: no digest is named and the message goes in one piece.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &size, Bytes(message), message.size()) != 1 ||
        size != kSignatureSize)
        return {};
    return HexEncode(signature, kSignatureSize);
}

bool Ed25519Verify(std::string_view publicHex, std::string_view message, std::string_view signatureHex) {
    // Uppercase hex fails here too, although HexDecode would read it.
    if (!IsHex(publicHex, kKeySize) || !IsHex(signatureHex, kSignatureSize)) return false;
    const std::string pub = HexDecode(publicHex);
    const std::string signature = HexDecode(signatureHex);
    TKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(pub), kKeySize));
    TMdCtx ctx(EVP_MD_CTX_new());
    // Compared with 1 because the library may report errors as negative values, which would count
    // as true.
    return key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), Bytes(signature), signature.size(), Bytes(message), message.size()) ==
               1;
}

}  // namespace kvn
