// The vector forms follow the published AVX2 method of Muła and Lemire ("Faster Base64 Encoding and
// Decoding using AVX2 Instructions", 2018): 24 bytes become 32 characters per step and back. Decoding
// takes 64 characters per step with AVX-512 VBMI where the processor has it, after their later
// paper ("Base64 encoding and decoding at almost the speed of a memory copy", 2019).
#include "kvncryptb/base64wide.h"

#include "kvncryptb/vectorintrinsics.h"
#include "kvncryptb/wideswitch.h"

namespace kvn {

#if defined(__x86_64__)

namespace {

// Places the three bytes of each 32-bit lane's group as 6-bit values, one per byte.
__attribute__((target("avx2"))) __m256i SplitSixBits(__m256i in) {
    in = _mm256_shuffle_epi8(in, _mm256_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1,  //
                                                 14, 15, 13, 14, 11, 12, 10, 11, 8, 9, 7, 8, 5, 6, 4, 5));
    const __m256i high = _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)),
                                            _mm256_set1_epi32(0x04000040));
    const __m256i low = _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)),
                                           _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(high, low);
}

// 6-bit values to alphabet characters: each range of the alphabet adds its own offset.
__attribute__((target("avx2"))) __m256i ToCharacters(__m256i values) {
    const __m256i offsets =
        _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0,  //
                         65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    range = _mm256_sub_epi8(range, _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
    return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
}

__attribute__((target("avx2"))) size_t EncodeAvx2(const uint8_t* in, size_t size, char* out) {
    size_t done = 0;
    for (; done + 32 <= size; done += 24, out += 32) {
        // Bytes 0-11 go to the low lane at offset 4, bytes 12-23 to the high lane at offset 0.
        const __m256i loaded = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
        const __m256i placed = _mm256_permutevar8x32_epi32(loaded, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), ToCharacters(SplitSixBits(placed)));
    }
    return done;
}

__attribute__((target("avx2"))) size_t DecodeAvx2(const uint8_t* in, size_t size, uint8_t* out,
                                                  size_t outRoom) {
    const __m256i lowNibbleClass = _mm256_setr_epi8(
        0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A, 0x15,
        0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i highNibbleClass = _mm256_setr_epi8(
        0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
        0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i shifts = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                            0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i slash = _mm256_set1_epi8(0x2f);
    size_t done = 0;
    for (size_t written = 0; done + 32 <= size && written + 32 <= outRoom; done += 32, written += 24) {
        __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), slash);
        const __m256i low = _mm256_and_si256(text, slash);
        // A character is in the alphabet when its two nibble classes share no bit.
        if (!_mm256_testz_si256(_mm256_shuffle_epi8(lowNibbleClass, low),
                                _mm256_shuffle_epi8(highNibbleClass, high)))
            break;
        const __m256i shift =
            _mm256_shuffle_epi8(shifts, _mm256_add_epi8(_mm256_cmpeq_epi8(text, slash), high));
        text = _mm256_add_epi8(text, shift);
        // Four 6-bit values per 32-bit lane become three bytes, packed to the front.
        text = _mm256_madd_epi16(_mm256_maddubs_epi16(text, _mm256_set1_epi32(0x01400140)),
                                 _mm256_set1_epi32(0x00011000));
        text = _mm256_shuffle_epi8(
            text, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                   2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
        text = _mm256_permutevar8x32_epi32(text, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written), text);
    }
    return done;
}

// Each character's value below 128, and -128 for anything outside the alphabet.
struct TVbmiTables {
    alignas(64) int8_t Values[128] = {};
    alignas(64) int8_t Order[64] = {};  // the three bytes of each 32-bit lane, highest first, packed
    constexpr TVbmiTables() {
        for (int c = 0; c < 128; ++c)
            Values[c] = c >= 'A' && c <= 'Z'   ? static_cast<int8_t>(c - 'A')
                        : c >= 'a' && c <= 'z' ? static_cast<int8_t>(c - 'a' + 26)
                        : c >= '0' && c <= '9' ? static_cast<int8_t>(c - '0' + 52)
                        : c == '+'             ? int8_t{62}
                        : c == '/'             ? int8_t{63}
                                               : int8_t{-128};
        for (int i = 0; i < 48; ++i) Order[i] = static_cast<int8_t>(4 * (i / 3) + 2 - i % 3);
    }
};
constexpr TVbmiTables kVbmi;

// 64 characters to 48 bytes per step where the processor has byte permutes over two registers
// (AVX-512 VBMI): one look-up gives each character's value, with bit 7 set for anything outside
// the alphabet (as for every byte from 128 on, whose own bit 7 is set).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t DecodeVbmi(const uint8_t* in, size_t size,
                                                                         uint8_t* out, size_t outRoom) {
    const __m512i low = _mm512_load_si512(kVbmi.Values), high = _mm512_load_si512(kVbmi.Values + 64);
    const __m512i pack = _mm512_load_si512(kVbmi.Order);
    size_t done = 0;
    for (size_t written = 0; done + 64 <= size && written + 64 <= outRoom; done += 64, written += 48) {
        const __m512i text = _mm512_loadu_si512(in + done);
        __m512i bits = _mm512_permutex2var_epi8(low, text, high);
        if (_mm512_movepi8_mask(_mm512_or_si512(bits, text)) != 0) break;
        bits = _mm512_madd_epi16(_mm512_maddubs_epi16(bits, _mm512_set1_epi32(0x01400140)),
                                 _mm512_set1_epi32(0x00011000));
        _mm512_storeu_si512(out + written, _mm512_permutexvar_epi8(pack, bits));
    }
    return done;
}

bool HasVbmi() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}

}  // namespace

bool Base64WideAvailable() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

size_t Base64EncodeWide(const uint8_t* in, size_t size, char* out) {
    if (!Base64WideAvailable()) WideRoutineUnsupported("Base64EncodeWide");
    return EncodeAvx2(in, size, out);
}

size_t Base64DecodeWide(const uint8_t* in, size_t size, uint8_t* out, size_t outRoom) {
    if (!Base64WideAvailable()) WideRoutineUnsupported("Base64DecodeWide");
    // What the larger steps leave (the end of the room, or a block with anything else in it) the
    // 32-character ones take on.
    const size_t done = HasVbmi() ? DecodeVbmi(in, size, out, outRoom) : 0;
    const size_t written = done / 4 * 3;
    return done + DecodeAvx2(in + done, size - done, out + written, outRoom - written);
}

#else

bool Base64WideAvailable() {
    return false;
}
size_t Base64EncodeWide(const uint8_t*, size_t, char*) {
    WideRoutineUnsupported("Base64EncodeWide");
}
size_t Base64DecodeWide(const uint8_t*, size_t, uint8_t*, size_t) {
    WideRoutineUnsupported("Base64DecodeWide");
}

#endif

}  // namespace kvn
