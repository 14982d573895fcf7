/*
 * Encrypts and decrypts with AES-256 in counter mode, by the vector routine where it was chosen at
 * key set-up and otherwise by OpenSSL. The constructor expands the key, Start sets the counter
 * block, and Apply XORs the stream that follows, so Start comes before the first Apply. The free
 * functions wrap that pair for one block, a whole buffer and hex text.
 */
#include "kvncryptb/aes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "kvncryptb/aeswide.h"
#include "kvncryptb/hex.h"
#include "kvncryptb/wideswitch.h"

namespace kvn {

namespace {

constexpr size_t kKeySize = 32;

}  // namespace

// The vector path's key schedule, counter and what is left of the key-stream block last begun.
struct TAesKey::TWide {
    TAesWideKey Schedule;
    uint8_t Counter[16] = {};
    uint8_t Stream[16] = {};
    // A full count means no key stream is left over, so the next Apply begins with a fresh block.
    size_t Used = sizeof Stream;
    ~TWide() { OPENSSL_cleanse(this, sizeof *this); }

    void Apply(const uint8_t* in, uint8_t* out, size_t size) {
        for (; size > 0 && Used < sizeof Stream; --size) *out++ = *in++ ^ Stream[Used++];
        const size_t blocks = size / sizeof Stream;
        if (blocks > 0) {
            AesCtrWide(Schedule, Counter, in, out, blocks);
            in += blocks * sizeof Stream;
            out += blocks * sizeof Stream;
            size -= blocks * sizeof Stream;
        }
        if (size == 0) return;
        // XORing the stream into zeros leaves the bare key stream, which the next call can go on
        // using. After Start, 20 bytes take one whole block and 4 bytes of a second; Used stays at
        // 4, and the next call resumes at Stream[4].
        std::memset(Stream, 0, sizeof Stream);
        AesCtrWide(Schedule, Counter, Stream, Stream, 1);
        for (Used = 0; Used < size; ++Used) out[Used] = in[Used] ^ Stream[Used];
    }
};

void TAesKey::TFree::operator()(evp_cipher_ctx_st* ctx) const {
    EVP_CIPHER_CTX_free(ctx);
}

TAesKey::TAesKey(std::string_view key) {
    if (key.size() < kKeySize) return;
    ctx_.reset(EVP_CIPHER_CTX_new());
    // The key is expanded here once; Start only sets a new counter block.
    if (ctx_ && !EVP_EncryptInit_ex(ctx_.get(), EVP_aes_256_ctr(), nullptr,
                                    reinterpret_cast<const unsigned char*>(key.data()), nullptr))
        ctx_.reset();
    // wide_ is set only beside a working ctx_, so a null ctx_ marks the key as not valid for both
    // paths.
    if (ctx_ && AesWideAvailable() && WideRoutinesEnabled()) {
        wide_ = std::make_unique<TWide>();
        AesWideExpandKey(reinterpret_cast<const uint8_t*>(key.data()), wide_->Schedule);
    }
}

// Defaulted here, not in the header, because unique_ptr can destroy a TWide only where that type
// is complete.
TAesKey::~TAesKey() = default;
TAesKey::TAesKey(TAesKey&&) noexcept = default;
TAesKey& TAesKey::operator=(TAesKey&&) noexcept = default;

bool TAesKey::Start(const TAesBlock& counter) {
    if (wide_) {
        std::memcpy(wide_->Counter, counter.data(), counter.size());
        wide_->Used = sizeof wide_->Stream;
        return true;
    }
    // Null cipher and key keep those already set; only the counter changes.
    return ctx_ && EVP_EncryptInit_ex(ctx_.get(), nullptr, nullptr, nullptr, counter.data()) == 1;
}

bool TAesKey::Apply(const uint8_t* in, uint8_t* out, size_t size) {
    if (!ctx_) return false;
    if (wide_) {
        wide_->Apply(in, out, size);
        return true;
    }
    while (size > 0) {
        // The library takes lengths as int, so larger inputs go in pieces; its context carries the
        // stream position from one to the next.
        const int piece = static_cast<int>(std::min<size_t>(size, INT_MAX / 2));
        int len = 0;
        if (!EVP_EncryptUpdate(ctx_.get(), out, &len, in, piece) || len != piece) return false;
        in += piece;
        out += piece;
        size -= static_cast<size_t>(piece);
    }
    return true;
}

TAesKey AesExpandKey(std::string_view key) {
    return TAesKey(key);
}

TAesBlock AesEncryptBlock(TAesKey& key, const TAesBlock& block) {
    // The first key-stream block of counter mode is the cipher of the counter block itself.
    TAesBlock out{};
    // The buffer starts as zeros, so the XOR yields the cipher block itself.
    if (!key.Start(block) || !key.Apply(out.data(), out.data(), out.size())) out.fill(0);
    return out;
}

std::string AesCtr(TAesKey& key, const TAesBlock& counter, std::string_view data) {
    std::string out(data.size(), '\0');
    if (!key.Start(counter) || !key.Apply(reinterpret_cast<const uint8_t*>(data.data()),
                                          reinterpret_cast<uint8_t*>(out.data()), out.size()))
        return {};
    return out;
}

std::string AesCtrHex(std::string_view keyHex, std::string_view counterHex, std::string_view dataHex) {
    std::string keyBytes = HexDecode(keyHex);
    const std::string counterBytes = HexDecode(counterHex);
    TAesKey key(keyBytes);
    Wipe(keyBytes);
    // One side of the cipher is plain, often a key or a credential text: neither copy stays behind.
    std::string data = HexDecode(dataHex);
    std::string out;
    if (!data.empty() && counterBytes.size() >= 16) {
        TAesBlock counter{};
        std::memcpy(counter.data(), counterBytes.data(), counter.size());
        out = AesCtr(key, counter, data);
    }
    Wipe(data);
    std::string result = out.empty() ? std::string() : HexEncode(out);
    Wipe(out);
    return result;
}

}  // namespace kvn
