/*
 * Checks text encryption against fixed vectors and against its own output. The fixture takes the
 * "zk" object from WireVectors, and S hands out its strings by name. Vector tests pin the exact
 * format, while round trips use a fresh random key. Damaged texts come in two kinds: well-shaped
 * ones that have to fail at the tag, and misshapen ones that IsZkCipher turns down as well.
 */
#include "zeroknowledge/zkcipher.h"

#include <gtest/gtest.h>

#include <string>

#include "kvncryptb/hex.h"
#include "kvncryptb/random.h"
#include "kvncryptb/wirevectors.h"

namespace {

using namespace std::string_literals;

class ZkCipher : public ::testing::Test {
  protected:
    // If "zk" is absent, v_ is null and value() in S would throw; a fatal failure here keeps the
    // test body from running.
    void SetUp() override { ASSERT_TRUE(v_.is_object()); }
    std::string S(const char* name) const { return v_.value(name, ""); }
    nlohmann::json v_ = kvntest::WireVectors().value("zk", nlohmann::json());
};

TEST_F(ZkCipher, DecryptsTheWireTextsAndMatchesTheCheckValue) {
    std::string plain = "stale";
    ASSERT_TRUE(kvn::ZkDecrypt(S("data_key"), S("cipher"), plain));
    EXPECT_EQ(kvn::HexEncode(plain), S("plaintext_hex"));
    ASSERT_TRUE(kvn::ZkDecrypt(S("data_key"), S("cipher_empty"), plain));
    EXPECT_EQ(plain, "");
    EXPECT_EQ(kvn::ZkCheckValue(S("data_key")), S("check_value"));
}

TEST_F(ZkCipher, RoundTripsAnyBytes) {
    const std::string key = kvn::RandomHex(32);
    for (const std::string& plain : {"x"s, "Zugang: admin / äöü €"s, "\0\x01\xff"s, std::string(1000, 'z')}) {
        const std::string text = kvn::ZkEncrypt(key, plain);
        EXPECT_TRUE(kvn::IsZkCipher(text));
        // The layout is "z1:", 32 hex digits, a colon, two digits per plain byte, a colon and a
        // 64-digit tag. For "x" that gives 3 + 32 + 1 + 2 + 1 + 64 = 103, so nothing is padded.
        EXPECT_EQ(text.size(), 3 + 32 + 1 + 2 * plain.size() + 1 + 64);
        std::string back;
        ASSERT_TRUE(kvn::ZkDecrypt(key, text, back));
        EXPECT_EQ(back, plain);
    }
    const std::string empty = kvn::ZkEncrypt(key, "");
    EXPECT_EQ(empty.substr(0, 3), "z1:");
    EXPECT_EQ(empty.substr(35, 2), "::");
    EXPECT_NE(kvn::ZkEncrypt(key, "x"), kvn::ZkEncrypt(key, "x"));
    EXPECT_EQ(kvn::ZkEncrypt(key.substr(2), "x"), "");
}

TEST_F(ZkCipher, AnotherKeyOrAChangedTextFailsTheTag) {
    const std::string cipher = S("cipher");
    std::string plain;
    EXPECT_FALSE(kvn::ZkDecrypt(kvn::RandomHex(32), cipher, plain));
    EXPECT_FALSE(kvn::ZkDecrypt(kvn::RandomHex(32), S("cipher_empty"), plain));
    for (size_t pos : {5, 40, 140}) {  // inside fields 2, 3 and 4
        std::string changed = cipher;
        changed[pos] = changed[pos] == '0' ? '1' : '0';
        // Refilled on each pass, so the empty result below proves that a failed call clears the
        // output.
        plain = "stale";
        EXPECT_FALSE(kvn::ZkDecrypt(S("data_key"), changed, plain)) << pos;
        EXPECT_EQ(plain, "");
    }
}

TEST_F(ZkCipher, MalformedTextsAreRefused) {
    const std::string cipher = S("cipher");
    const size_t field3 = cipher.find(':', 3) + 1;
    std::string upper = cipher;
    // Puts a capital A or B into field 3, because hex digits are accepted in lowercase only.
    upper[field3] = static_cast<char>(std::toupper(upper[field3 + 1] == 'a' ? 'b' : 'a'));
    std::string odd = cipher;
    odd.erase(field3, 1);
    for (const std::string& bad : {odd, upper, cipher + ":", "Z1" + cipher.substr(2), "w1" + cipher.substr(2),
                                   cipher.substr(0, cipher.size() - 1), "z1:" + cipher.substr(5),
                                   std::string("z1:::"), std::string()}) {
        EXPECT_FALSE(kvn::IsZkCipher(bad)) << bad;
        std::string plain;
        EXPECT_FALSE(kvn::ZkDecrypt(S("data_key"), bad, plain)) << bad;
    }
    std::string plain;
    EXPECT_FALSE(kvn::ZkDecrypt(S("data_key").substr(2), cipher, plain));
}

}  // namespace
