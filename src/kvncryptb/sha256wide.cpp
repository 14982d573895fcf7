// Sixteen SHA-256 computations in the sixteen 32-bit lanes of AVX-512 registers (FIPS 180-4): each
// register holds one working variable or message word of every lane, so every instruction advances
// all sixteen messages.
#include "kvncryptb/sha256wide.h"

#include "kvncryptb/vectorintrinsics.h"
#include "kvncryptb/wideswitch.h"

namespace kvn {

#if defined(__x86_64__)

namespace {

// Round constants of FIPS 180-4, indexed by round t and broadcast to all lanes, so their order
// must stay as it is.
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Bitwise functions of three registers for _mm512_ternarylogic_epi32.
constexpr int kXor3 = 0x96;
// The immediate is a truth table: bit number 4x + 2y + z holds the result. 0xca sets bits 1, 3, 6
// and 7: with x = 0 the result follows z, with x = 1 it follows y.
constexpr int kChoose = 0xca;    // x ? y : z
constexpr int kMajority = 0xe8;  // at least two of x, y, z

// Lets just the marked functions use AVX-512, whatever the rest of the file is built for, so the
// processor must be checked before entering them.
#define KVN_AVX512 __attribute__((target("avx512f,avx512bw")))

// Sixteen rows of sixteen 32-bit words become sixteen columns: word i of every lane in row i.
KVN_AVX512 inline void Transpose(__m512i r[16]) {
    __m512i t[16];
    for (int i = 0; i < 16; i += 2) {
        t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
    }
    // Now r[0] holds word 0 of rows 0 to 3 in its first 128-bit part, then their words 4, 8 and
    // 12; r[1] holds words 1, 5, 9 and 13.
    for (int i = 0; i < 16; i += 4) {
        r[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
        r[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
        r[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
        r[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    // 0x88 takes the 128-bit parts 0 and 2 of both sources, 0xdd parts 1 and 3. Two such passes
    // join the four-row pieces: t[0] gets words 0 and 8 of rows 0 to 7, and r[0] then word 0 of
    // all rows.
    for (int i = 0; i < 16; i += 8) {
        for (int j = 0; j < 4; ++j) {
            t[i + j] = _mm512_shuffle_i32x4(r[i + j], r[i + j + 4], 0x88);
            t[i + j + 4] = _mm512_shuffle_i32x4(r[i + j], r[i + j + 4], 0xdd);
        }
    }
    for (int j = 0; j < 8; ++j) {
        r[j] = _mm512_shuffle_i32x4(t[j], t[j + 8], 0x88);
        r[j + 8] = _mm512_shuffle_i32x4(t[j], t[j + 8], 0xdd);
    }
}

// Three rotations of x by A, B and C (or, with Shift, a shift by C) XORed together.
template <int A, int B, int C, bool Shift = false>
KVN_AVX512 inline __m512i Sigma(__m512i x) {
    __m512i third;
    if constexpr (Shift) {
        third = _mm512_srli_epi32(x, C);
    } else {
        third = _mm512_ror_epi32(x, C);
    }
    return _mm512_ternarylogic_epi32(_mm512_ror_epi32(x, A), _mm512_ror_epi32(x, B), third, kXor3);
}

KVN_AVX512 void Compress(TSha256Lanes& state, const uint8_t* const data[kSha256Lanes], size_t blocks) {
    // Message words are big-endian.
    const __m512i byteSwap =
        _mm512_broadcast_i32x4(_mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    __m512i h[8];
    // The aligned load faults unless state.Words[i] lies on a 64-byte boundary; the message blocks
    // below may lie anywhere.
    for (int i = 0; i < 8; ++i) h[i] = _mm512_load_si512(state.Words[i]);
    for (size_t block = 0; block < blocks; ++block) {
        __m512i w[16];
        // Every lane is read for all blocks, so even a lane whose result is not wanted needs a
        // readable pointer.
        for (size_t lane = 0; lane < kSha256Lanes; ++lane)
            w[lane] = _mm512_loadu_si512(data[lane] + 64 * block);
        Transpose(w);
        for (__m512i& word : w) word = _mm512_shuffle_epi8(word, byteSwap);
        __m512i a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
#pragma GCC unroll 64
        for (int t = 0; t < 64; ++t) {
            // w is a ring of the last 16 schedule words. At t = 16, w[0] still holds word 0 and is
            // replaced by the sum of itself, s0 of w[1], w[9] and s1 of w[14].
            if (t >= 16) {
                const __m512i s0 = Sigma<7, 18, 3, true>(w[(t - 15) & 15]);
                const __m512i s1 = Sigma<17, 19, 10, true>(w[(t - 2) & 15]);
                w[t & 15] =
                    _mm512_add_epi32(_mm512_add_epi32(w[t & 15], s0), _mm512_add_epi32(w[(t - 7) & 15], s1));
            }
            const __m512i t1 = _mm512_add_epi32(
                _mm512_add_epi32(hh, Sigma<6, 11, 25>(e)),
                _mm512_add_epi32(
                    _mm512_ternarylogic_epi32(e, f, g, kChoose),
                    _mm512_add_epi32(w[t & 15], _mm512_set1_epi32(static_cast<int>(kRound[t])))));
            const __m512i t2 =
                _mm512_add_epi32(Sigma<2, 13, 22>(a), _mm512_ternarylogic_epi32(a, b, c, kMajority));
            // Shifted from the last variable back, so each is copied before it is overwritten; t1
            // and t2 already hold what they need of the old values.
            hh = g;
            g = f;
            f = e;
            e = _mm512_add_epi32(d, t1);
            d = c;
            c = b;
            b = a;
            a = _mm512_add_epi32(t1, t2);
        }
        const __m512i worked[8] = {a, b, c, d, e, f, g, hh};
        // Adding the state from before the block gives the chaining value for the next one.
        for (int i = 0; i < 8; ++i) h[i] = _mm512_add_epi32(h[i], worked[i]);
    }
    for (int i = 0; i < 8; ++i) _mm512_store_si512(state.Words[i], h[i]);
}

#undef KVN_AVX512

}  // namespace

bool Sha256WideAvailable() {
    // The processor is asked once; initialising a local static is thread-safe.
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}

void Sha256CompressWide(TSha256Lanes& state, const uint8_t* const data[kSha256Lanes], size_t blocks) {
    // Checked on each call, since Compress would hit an illegal instruction on a processor without
    // these extensions.
    if (!Sha256WideAvailable()) WideRoutineUnsupported("Sha256CompressWide");
    Compress(state, data, blocks);
}

#else

// Other architectures have no wide version, so callers must ask here before choosing it.
bool Sha256WideAvailable() {
    return false;
}
void Sha256CompressWide(TSha256Lanes&, const uint8_t* const*, size_t) {
    WideRoutineUnsupported("Sha256CompressWide");
}

#endif

}  // namespace kvn
