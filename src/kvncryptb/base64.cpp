#include "kvncryptb/base64.h"

#include <array>
#include <cstdint>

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

// Both characters of every 12-bit value, so that three bytes need two lookups.
const std::array<std::array<char, 2>, 4096> kPairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (int i = 0; i < 4096; ++i) pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
    return pairs;
}();

}  // namespace

void Base64Append(std::string_view bytes, std::string& out) {
    const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t whole = bytes.size() / 3;
    const size_t start = out.size();
    out.resize(start + (bytes.size() + 2) / 3 * 4);
    char* o = out.data() + start;
    for (size_t i = 0; i < whole; ++i, in += 3, o += 4) {
        const uint32_t v = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
        const auto& hi = kPairs[v >> 12];
        const auto& lo = kPairs[v & 4095];
        o[0] = hi[0], o[1] = hi[1], o[2] = lo[0], o[3] = lo[1];
    }
    switch (bytes.size() % 3) {
        case 1:
            o[0] = kAlphabet[in[0] >> 2];
            o[1] = kAlphabet[(in[0] & 3) << 4];
            o[2] = o[3] = '=';
            break;
        case 2:
            o[0] = kAlphabet[in[0] >> 2];
            o[1] = kAlphabet[(in[0] & 3) << 4 | in[1] >> 4];
            o[2] = kAlphabet[(in[1] & 15) << 2];
            o[3] = '=';
            break;
    }
}

std::string Base64Decode(std::string_view text) {
    std::string out(text.size() / 4 * 3 + 3, '\0');
    const auto* in = reinterpret_cast<const uint8_t*>(text.data());
    const size_t size = text.size();
    char* o = out.data();
    size_t i = 0;
    // Groups of four alphabet characters, the usual case, go at once.
    for (; i + 4 <= size; i += 4, o += 3) {
        const uint8_t a = kValues[in[i]], b = kValues[in[i + 1]], c = kValues[in[i + 2]],
                      d = kValues[in[i + 3]];
        if ((a | b | c | d) & (kSkip | kEnd)) break;
        const uint32_t v = uint32_t{a} << 18 | uint32_t{b} << 12 | uint32_t{c} << 6 | d;
        o[0] = static_cast<char>(v >> 16), o[1] = static_cast<char>(v >> 8), o[2] = static_cast<char>(v);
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
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

}  // namespace kvn
