#include "kvncryptb/hmacwide.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "kvncryptb/sha256wide.h"

namespace kvn {

namespace {

constexpr size_t kBlock = 64;
constexpr uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

void Broadcast(const uint32_t words[8], TSha256Lanes& lanes) {
    for (size_t i = 0; i < 8; ++i) std::fill(std::begin(lanes.Words[i]), std::end(lanes.Words[i]), words[i]);
}

void PutBigEndian(uint8_t* out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// The final padding of SHA-256 after `rest` bytes of the last block, for a message of `total` bytes.
void Pad(uint8_t* block, size_t rest, size_t blocks, uint64_t total) {
    const size_t end = blocks * kBlock;
    block[rest] = 0x80;
    std::memset(block + rest + 1, 0, end - rest - 1);
    PutBigEndian(block + end - 8, total * 8, 8);
}

// The state after one pad block of the key (zero-filled to 64 bytes) XOR pad.
void PadState(const uint8_t key[kBlock], uint8_t pad, uint32_t state[8]) {
    uint8_t block[kBlock];
    for (size_t i = 0; i < kBlock; ++i) block[i] = key[i] ^ pad;
    TSha256Lanes lanes;
    Broadcast(kInitialState, lanes);
    const uint8_t* data[kSha256Lanes];
    std::fill(std::begin(data), std::end(data), block);
    Sha256CompressWide(lanes, data, 1);
    for (size_t i = 0; i < 8; ++i) state[i] = lanes.Words[i][0];
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(&lanes, sizeof lanes);
}

// The lanes share one block layout, so the messages must agree in both sizes.
void CheckInputs(const TMacInput* inputs, size_t count) {
    if (count < 1 || count > kSha256Lanes)
        throw std::invalid_argument("TWideHmacKey::Mac takes 1 to 16 messages");
    if (inputs[0].Head.size() > TWideHmacKey::kMaxHead)
        throw std::invalid_argument("TWideHmacKey::Mac takes heads shorter than a block");
    for (size_t i = 1; i < count; ++i)
        if (inputs[i].Head.size() != inputs[0].Head.size() || inputs[i].Body.size() != inputs[0].Body.size())
            throw std::invalid_argument("TWideHmacKey::Mac takes messages of equal sizes");
}

}  // namespace

TWideHmacKey::TWideHmacKey(std::string_view key) {
    uint8_t padded[kBlock] = {};
    if (key.size() > kBlock) {
        const TDigest digest = Sha256(key);
        std::memcpy(padded, digest.data(), digest.size());
    } else {
        std::memcpy(padded, key.data(), key.size());
    }
    PadState(padded, 0x36, inner_);
    PadState(padded, 0x5c, outer_);
    OPENSSL_cleanse(padded, sizeof padded);
}

TWideHmacKey::~TWideHmacKey() {
    OPENSSL_cleanse(inner_, sizeof inner_);
    OPENSSL_cleanse(outer_, sizeof outer_);
}

void TWideHmacKey::Mac(const TMacInput* inputs, size_t count, TDigest* macs) const {
    CheckInputs(inputs, count);
    const size_t headSize = inputs[0].Head.size();
    const size_t total = headSize + inputs[0].Body.size();
    const size_t whole = total / kBlock;  // blocks of message bytes alone
    const size_t rest = total % kBlock;
    const size_t tailBlocks = rest + 9 <= kBlock ? 1 : 2;  // the padding needs 0x80 and 8 length bytes
    // Each lane's first block (the head and the start of the body) and its tail (the end of the body
    // and the padding) are put together here; the blocks between come straight from the body.
    struct TLane {
        uint8_t First[kBlock];
        uint8_t Tail[2 * kBlock];
        uint8_t Outer[kBlock];
    };
    TLane lanes[kSha256Lanes];
    const uint8_t* first[kSha256Lanes] = {};
    const uint8_t* middle[kSha256Lanes] = {};
    const uint8_t* tail[kSha256Lanes] = {};
    const uint8_t* outer[kSha256Lanes] = {};
    for (size_t l = 0; l < kSha256Lanes; ++l) {
        const TMacInput& in = inputs[std::min(l, count - 1)];  // spare lanes repeat the last message
        const auto* body = reinterpret_cast<const uint8_t*>(in.Body.data());
        TLane& lane = lanes[l];
        if (whole == 0) {
            std::memcpy(lane.Tail, in.Head.data(), headSize);
            std::memcpy(lane.Tail + headSize, body, in.Body.size());
        } else {
            std::memcpy(lane.First, in.Head.data(), headSize);
            std::memcpy(lane.First + headSize, body, kBlock - headSize);
            middle[l] = body + kBlock - headSize;
            std::memcpy(lane.Tail, body + whole * kBlock - headSize, rest);
        }
        Pad(lane.Tail, rest, tailBlocks, kBlock + total);
        first[l] = lane.First;
        tail[l] = lane.Tail;
        outer[l] = lane.Outer;
    }
    TSha256Lanes state;
    Broadcast(inner_, state);
    if (whole > 0) Sha256CompressWide(state, first, 1);
    if (whole > 1) Sha256CompressWide(state, middle, whole - 1);
    Sha256CompressWide(state, tail, tailBlocks);
    for (size_t l = 0; l < kSha256Lanes; ++l) {
        for (size_t i = 0; i < 8; ++i) PutBigEndian(lanes[l].Outer + 4 * i, state.Words[i][l], 4);
        Pad(lanes[l].Outer, 32, 1, kBlock + 32);
    }
    Broadcast(outer_, state);
    Sha256CompressWide(state, outer, 1);
    for (size_t l = 0; l < count; ++l)
        for (size_t i = 0; i < 8; ++i) PutBigEndian(macs[l].data() + 4 * i, state.Words[i][l], 4);
}

}  // namespace kvn
