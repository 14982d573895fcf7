#include "kvncryptb/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "kvncryptb/base64wide.h"
#include "kvncryptb/wideswitch.h"

namespace kvn {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr uint8_t kSkip = 0x80;
constexpr uint8_t kEnd = 0x40;

// Six-bit value of each character, or kSkip / kEnd.
constexpr std::array<uint8_t, 256> kValues = [] {
    std::array<uint8_t, 256> values{};
    values.fill(kSkip);
    for (uint8_t i = 0; i < 64; ++i) values[static_cast<uint8_t>(kAlphabet[i])] = i;
    values['='] = kEnd;
    return values;
}();

// The value of a character already shifted to its place in a group of four, or kBad for anything
// outside the alphabet, so that one OR over a group tells whether the fast path may take it.
constexpr uint32_t kBad = 1u << 24;
constexpr std::array<std::array<uint32_t, 256>, 4> kPlaced = [] {
    std::array<std::array<uint32_t, 256>, 4> tables{};
    for (int place = 0; place < 4; ++place)
        for (int c = 0; c < 256; ++c)
            tables[place][c] = kValues[c] < 64 ? uint32_t{kValues[c]} << (6 * (3 - place)) : kBad;
    return tables;
}();

// Both characters of every 12-bit value, so that three bytes need two lookups.
constexpr std::array<std::array<char, 2>, 4096> kPairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (int i = 0; i < 4096; ++i) pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
    return pairs;
}();

bool UseWide() {
    return WideRoutinesEnabled() && Base64WideAvailable();
}

// Four characters of three bytes given as the low 24 bits.
inline void EncodeGroup(uint32_t v, char* o) {
    std::memcpy(o, kPairs[(v >> 12) & 4095].data(), 2);
    std::memcpy(o + 2, kPairs[v & 4095].data(), 2);
}

}  // namespace

void Base64Append(std::string_view bytes, std::string& out) {
    const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t size = bytes.size();
    const size_t start = out.size();
    out.resize(start + (size + 2) / 3 * 4);
    char* o = out.data() + start;
    size_t i = UseWide() ? Base64EncodeWide(in, size, o) : 0;
    o += i / 3 * 4;
    // Six bytes per step, read as one big-endian word (eight bytes must be readable).
    for (; i + 8 <= size; i += 6, o += 8) {
        uint64_t word;
        std::memcpy(&word, in + i, 8);
        word = __builtin_bswap64(word);
        EncodeGroup(static_cast<uint32_t>(word >> 40), o);
        EncodeGroup(static_cast<uint32_t>(word >> 16), o + 4);
    }
    for (; i + 3 <= size; i += 3, o += 4)
        EncodeGroup(uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2], o);
    switch (size - i) {
        case 1:
            o[0] = kAlphabet[in[i] >> 2];
            o[1] = kAlphabet[(in[i] & 3) << 4];
            o[2] = o[3] = '=';
            break;
        case 2:
            o[0] = kAlphabet[in[i] >> 2];
            o[1] = kAlphabet[(in[i] & 3) << 4 | in[i + 1] >> 4];
            o[2] = kAlphabet[(in[i + 1] & 15) << 2];
            o[3] = '=';
            break;
    }
}

void Base64Decode(std::string_view text, std::string& out) {
    out.resize(text.size() / 4 * 3 + 3);
    out.resize(Base64DecodeInto(text, out.data()));
}

size_t Base64DecodeInto(std::string_view text, char* out) {
    const auto* in = reinterpret_cast<const uint8_t*>(text.data());
    const size_t size = text.size();
    char* o = out;
    size_t i = UseWide() ? Base64DecodeWide(in, size, reinterpret_cast<uint8_t*>(o), size / 4 * 3 + 3) : 0;
    o += i / 4 * 3;
    // Groups of four alphabet characters, the usual case, go at once.
    for (; i + 4 <= size; i += 4, o += 3) {
        const uint32_t v =
            kPlaced[0][in[i]] | kPlaced[1][in[i + 1]] | kPlaced[2][in[i + 2]] | kPlaced[3][in[i + 3]];
        if (v & kBad) break;
        // Four bytes stored, three kept: the next group or the final resize covers the fourth.
        const uint32_t bytes = __builtin_bswap32(v << 8);
        std::memcpy(o, &bytes, 4);
    }
    // The rest one character at a time: skipping, stopping, and the partial last group.
    uint32_t bits = 0;
    int count = 0;
    for (; i < size; ++i) {
        const uint8_t v = kValues[in[i]];
        if (v == kEnd) break;
        if (v == kSkip) continue;
        bits = (bits << 6 | v) & 0xFFF;
        count += 6;
        if (count >= 8) {
            count -= 8;
            *o++ = static_cast<char>(bits >> count);
        }
    }
    return static_cast<size_t>(o - out);
}

}  // namespace kvn
