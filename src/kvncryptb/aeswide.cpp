// AES-256 counter mode on four blocks per 512-bit register, two registers per step (FIPS 197,
// SP 800-38A): with one the AES units wait for each round's result, four were slower again.
#include "kvncryptb/aeswide.h"

#include <cpuid.h>
#include <openssl/crypto.h>

#include <cstring>

#include "kvncryptb/vectorintrinsics.h"
#include "kvncryptb/wideswitch.h"

namespace kvn {

#if defined(__x86_64__)

namespace {

constexpr size_t kBlocksPerStep = 8;

#define KVN_AESNI __attribute__((target("aes,sse4.1")))
#define KVN_VAES __attribute__((target("aes,vaes,avx512f,avx512bw")))

// The running XOR of the four words of previous (w0, w0^w1, ...) with the word of assist
// selected by Lane broadcast over them: one step of the key expansion.
template <int Lane>
KVN_AESNI inline __m128i ExpandStep(__m128i previous, __m128i assist) {
    previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 4));
    previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 4));
    previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 4));
    return _mm_xor_si128(previous, _mm_shuffle_epi32(assist, Lane * 0x55));
}

// Round keys i and i + 1 from the two before them: the even one takes the rotated, substituted
// last word with the round constant, the odd one the substituted word without rotation.
template <int RoundConstant>
KVN_AESNI inline void ExpandPair(__m128i round[15], int i) {
    round[i] = ExpandStep<3>(round[i - 2], _mm_aeskeygenassist_si128(round[i - 1], RoundConstant));
    if (i + 1 < 15) round[i + 1] = ExpandStep<2>(round[i - 1], _mm_aeskeygenassist_si128(round[i], 0));
}

KVN_AESNI void ExpandKey(const uint8_t key[32], TAesWideKey& schedule) {
    __m128i round[15];
    round[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
    round[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 16));
    ExpandPair<0x01>(round, 2);
    ExpandPair<0x02>(round, 4);
    ExpandPair<0x04>(round, 6);
    ExpandPair<0x08>(round, 8);
    ExpandPair<0x10>(round, 10);
    ExpandPair<0x20>(round, 12);
    ExpandPair<0x40>(round, 14);
    for (int i = 0; i < 15; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(schedule.Round[i]), round[i]);
    OPENSSL_cleanse(round, sizeof round);
}

uint64_t LoadBigEndian(const uint8_t* p) {
    uint64_t value;
    std::memcpy(&value, p, 8);
    return __builtin_bswap64(value);
}

void StoreBigEndian(uint8_t* p, uint64_t value) {
    value = __builtin_bswap64(value);
    std::memcpy(p, &value, 8);
}

// count blocks (a multiple of kBlocksPerStep) from the counter (high, low) within which low does
// not wrap; each lane holds one counter block as two little-endian 64-bit halves until it is
// turned into the big-endian block.
KVN_VAES void CtrSteps(const TAesWideKey& schedule, uint64_t high, uint64_t low, const uint8_t* in,
                       uint8_t* out, size_t count) {
    __m512i round[15];
    for (int i = 0; i < 15; ++i)
        round[i] =
            _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(schedule.Round[i])));
    const __m512i bigEndian =
        _mm512_broadcast_i32x4(_mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
    const auto h = static_cast<long long>(high), l = static_cast<long long>(low);
    __m512i next =
        _mm512_add_epi64(_mm512_set_epi64(h, l, h, l, h, l, h, l), _mm512_set_epi64(0, 3, 0, 2, 0, 1, 0, 0));
    const __m512i four = _mm512_set_epi64(0, 4, 0, 4, 0, 4, 0, 4);
    for (size_t at = 0; at < count * 16; at += kBlocksPerStep * 16) {
        __m512i x0 = _mm512_xor_si512(_mm512_shuffle_epi8(next, bigEndian), round[0]);
        next = _mm512_add_epi64(next, four);
        __m512i x1 = _mm512_xor_si512(_mm512_shuffle_epi8(next, bigEndian), round[0]);
        next = _mm512_add_epi64(next, four);
        for (int r = 1; r < 14; ++r) {
            x0 = _mm512_aesenc_epi128(x0, round[r]);
            x1 = _mm512_aesenc_epi128(x1, round[r]);
        }
        x0 = _mm512_aesenclast_epi128(x0, round[14]);
        x1 = _mm512_aesenclast_epi128(x1, round[14]);
        _mm512_storeu_si512(out + at, _mm512_xor_si512(x0, _mm512_loadu_si512(in + at)));
        _mm512_storeu_si512(out + at + 64, _mm512_xor_si512(x1, _mm512_loadu_si512(in + at + 64)));
    }
}

#undef KVN_AESNI
#undef KVN_VAES

// VAES is CPUID leaf 7, ECX bit 9; asked directly, as not every compiler knows the feature's name.
// The registers' state is the operating system's to keep, which the AVX-512 checks cover.
bool HasVaes() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 9)) != 0;
}

}  // namespace

bool AesWideAvailable() {
    static const bool has = __builtin_cpu_supports("aes") && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") && HasVaes();
    return has;
}

void AesWideExpandKey(const uint8_t key[32], TAesWideKey& schedule) {
    if (!AesWideAvailable()) WideRoutineUnsupported("AesWideExpandKey");
    ExpandKey(key, schedule);
}

void AesCtrWide(const TAesWideKey& schedule, uint8_t counter[16], const uint8_t* in, uint8_t* out,
                size_t blocks) {
    if (!AesWideAvailable()) WideRoutineUnsupported("AesCtrWide");
    uint64_t high = LoadBigEndian(counter), low = LoadBigEndian(counter + 8);
    while (blocks > 0) {
        // Up to where the low half wraps (0 - low blocks; all when low is 0): the high half then
        // takes the carry.
        const uint64_t untilWrap = 0 - low;
        size_t run = untilWrap != 0 && untilWrap < blocks ? static_cast<size_t>(untilWrap) : blocks;
        const size_t whole = run - run % kBlocksPerStep;
        if (whole > 0) CtrSteps(schedule, high, low, in, out, whole);
        if (whole < run) {  // the last blocks of the run through one step over a copy
            alignas(64) uint8_t part[kBlocksPerStep * 16] = {};
            const size_t bytes = (run - whole) * 16;
            std::memcpy(part, in + whole * 16, bytes);
            CtrSteps(schedule, high, low + whole, part, part, kBlocksPerStep);
            std::memcpy(out + whole * 16, part, bytes);
            OPENSSL_cleanse(part, sizeof part);
        }
        low += run;
        if (low == 0) ++high;
        in += run * 16;
        out += run * 16;
        blocks -= run;
    }
    StoreBigEndian(counter, high);
    StoreBigEndian(counter + 8, low);
}

#else

bool AesWideAvailable() {
    return false;
}
void AesWideExpandKey(const uint8_t*, TAesWideKey&) {
    WideRoutineUnsupported("AesWideExpandKey");
}
void AesCtrWide(const TAesWideKey&, uint8_t*, const uint8_t*, uint8_t*, size_t) {
    WideRoutineUnsupported("AesCtrWide");
}

#endif

}  // namespace kvn
