#include "kvncryptb/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "kvncryptb/wideroutines.h"

namespace {

std::string Encode(const std::string& bytes) {
    std::string out = "#";  // appends after what is there
    kvn::Base64Append(bytes, out);
    return out.substr(1);
}

std::string Decode(std::string_view text) {
    std::string out = "stale";  // replaced, not appended to
    kvn::Base64Decode(text, out);
    return out;
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, text] : cases) {
        EXPECT_EQ(Encode(plain), text);
        EXPECT_EQ(Decode(text), plain);
    }
}

TEST(Base64, EveryByteValueRoundTrips) {
    std::string all;
    for (int i = 0; i < 256 * 3 + 1; ++i) all += static_cast<char>(i * 7);
    const std::string text = Encode(all);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(Decode(text), all);
}

TEST(Base64, DecodingIsLenient) {
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9vYg", "foob"},             // missing padding
        {"Zm9vYmE", "fooba"},           //
        {"Zm 9v\r\nYm\tFy", "foobar"},  // blanks and line breaks skipped
        {"Zm9v!Ym*Fy", "foobar"},       // anything outside the alphabet skipped
        {"Zm9v=YmFy", "foo"},           // the first "=" ends the data
        {"Zm9vY", "foo"},               // a lone last character carries no whole byte
        {"Z", ""},
        {"====", ""},
    };
    for (const auto& [text, plain] : cases) EXPECT_EQ(Decode(text), plain) << text;
}

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Plain bit-by-bit forms to hold the fast ones against.
std::string ReferenceEncode(const std::string& bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = group << 8 | (i + k < bytes.size() ? static_cast<uint8_t>(bytes[i + k]) : 0);
        const size_t chars = std::min<size_t>(bytes.size() - i, 3) + 1;
        for (size_t k = 0; k < 4; ++k) text += k < chars ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return text;
}

std::string ReferenceDecode(const std::string& text) {
    std::string bytes;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        const size_t value = kAlphabet.find(c);
        if (value == std::string_view::npos) continue;
        bits = bits << 6 | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>(bits >> count);
        }
    }
    return bytes;
}

using Base64Paths = kvntest::WidePaths;
INSTANTIATE_TEST_SUITE_P(Paths, Base64Paths, ::testing::Bool(), kvntest::WidePathName);

// Long inputs go through the vector paths where the processor has them and they are switched on;
// every length, every byte value at every place of a block, and any stray character must give what
// the plain forms give, on either path.
TEST_P(Base64Paths, AgreeWithAPlainReferenceAtEveryLengthAndPlace) {
    std::mt19937 random(4711);
    for (size_t length = 0; length <= 200; ++length) {
        std::string bytes(length, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        const std::string text = Encode(bytes);
        ASSERT_EQ(text, ReferenceEncode(bytes)) << length;
        ASSERT_EQ(Decode(text), bytes) << length;
    }
    std::string bytes(120, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    const std::string text = Encode(bytes);
    for (size_t place = 0; place < 96; ++place)
        for (int value = 0; value < 256; ++value) {
            std::string changed = text;
            changed[place] = static_cast<char>(value);
            ASSERT_EQ(Decode(changed), ReferenceDecode(changed)) << place << " " << value;
        }
}

// Decoding to the front of the text's own storage (as a frame's payload is opened in place) gives
// what decoding elsewhere gives: no step writes over characters it has not read yet.
TEST_P(Base64Paths, DecodingInPlaceAgreesWithDecodingElsewhere) {
    std::mt19937 random(815);
    for (size_t head : {size_t{0}, size_t{1}, size_t{33}})
        for (size_t length = 0; length <= 400; ++length) {
            std::string bytes(length, '\0');
            for (char& b : bytes) b = static_cast<char>(random());
            std::string text = Encode(bytes);
            if (length % 7 == 3) text.insert(text.size() / 2, "\r\n");  // a stray pair mid-way
            std::string buffer = std::string(head, '#') + text;
            const size_t size = kvn::Base64DecodeInto(std::string_view(buffer).substr(head), buffer.data());
            ASSERT_EQ(buffer.substr(0, size), Decode(text)) << head << " " << length;
        }
}

}  // namespace
