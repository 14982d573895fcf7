#include "kvncryptb/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Encode(const std::string& bytes) {
    std::string out = "#";  // appends after what is there
    kvn::Base64Append(bytes, out);
    return out.substr(1);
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
        EXPECT_EQ(kvn::Base64Decode(text), plain);
    }
}

TEST(Base64, EveryByteValueRoundTrips) {
    std::string all;
    for (int i = 0; i < 256 * 3 + 1; ++i) all += static_cast<char>(i * 7);
    const std::string text = Encode(all);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(kvn::Base64Decode(text), all);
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
    for (const auto& [text, plain] : cases) EXPECT_EQ(kvn::Base64Decode(text), plain) << text;
}

}  // namespace
