/*
 * Pins down the hex helpers, where decoding forgives bad input and IsHex does not. Text from
 * outside therefore needs IsHex before HexDecode, because decoding alone does not report an error.
 */
#include "kvncryptb/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Hex, EncodeWritesLowercaseHighNibbleFirst) {
    EXPECT_EQ(kvn::HexEncode("", 0), "");
    // The s suffix is needed because the first byte is zero; a plain literal would arrive as an
    // empty string.
    EXPECT_EQ(kvn::HexEncode("\x00\x9f\xff\x0a"s), "009fff0a");
    EXPECT_EQ(kvn::HexEncode("abc", 2), "6162");
}

TEST(Hex, DecodeIsLenient) {
    // With 15 for an unknown character, "0g" is 0 * 16 + 15 = 0x0f and "zz" is 15 * 16 + 15 =
    // 0xff.
    const struct {
        std::string hex, bytes;
    } cases[] = {
        {"", ""},        {"00ff7f", "\x00\xff\x7f"s}, {"ABcd", "\xab\xcd"},  // both cases
        {"abc", "\xab"},                                                     // trailing odd character ignored
        {"0g", "\x0f"},                                                      // anything else counts as 15
        {"zz", "\xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(kvn::HexDecode(c.hex), c.bytes) << c.hex;
}

// The count is in bytes, so the text must have exactly twice as many digits, all lowercase: "00ff"
// fits 2 but not 1.
TEST(Hex, IsHexIsStrict) {
    const struct {
        std::string text;
        size_t count;
        bool valid;
    } cases[] = {
        {"", 0, true},     {"00ff", 2, true},  {"00FF", 2, false},
        {"00f", 2, false}, {"00ff", 1, false}, {"00ff0", 2, false},
        {"0g", 1, false},  {" 0", 1, false},   {"0123456789abcdef", 8, true},
    };
    for (const auto& c : cases) EXPECT_EQ(kvn::IsHex(c.text, c.count), c.valid) << c.text << " " << c.count;
}

TEST(Hex, ConstTimeEqual) {
    // Differences at the first and last byte, in length and behind a zero byte must all be
    // noticed.
    const struct {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"", "", false},  // two empty strings are not equal
        {"a", "a", true},         {"ab", "ac", false},       {"ab", "abc", false},
        {"a\0b"s, "a\0b"s, true}, {"a\0b"s, "a\0c"s, false}, {"xb", "ab", false},
    };
    for (const auto& c : cases) EXPECT_EQ(kvn::ConstTimeEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(Hex, GroupedCodeTakesSixteenCharactersInUppercase) {
    // The last four of the twenty characters are dropped.
    EXPECT_EQ(kvn::GroupedCode("0f3a9b12c4d5e6f7aaaa"), "0F3A-9B12-C4D5-E6F7");
}

}  // namespace
