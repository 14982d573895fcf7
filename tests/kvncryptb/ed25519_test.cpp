/*
 * Checks Ed25519 signing and verification on hex text, first against a published vector and then
 * with fresh keys. The refusal cases start from that vector and change one input at a time, so
 * each failure has a single cause.
 */
#include "kvncryptb/ed25519.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// RFC 8032, section 7.1, test 1 (the empty message).
const std::string kSecret = "9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f";
const std::string kPublic = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
// 64 signature bytes as 128 hex digits, split over three adjacent literals that the compiler
// joins.
const std::string kSignature =
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0"
    "595bbe"
    "24655141438e7a100b";

TEST(Ed25519, Rfc8032Test1) {
    EXPECT_EQ(kvn::Ed25519PublicHex(kSecret), kPublic);
    EXPECT_EQ(kvn::Ed25519SignHex(kSecret, ""), kSignature);
    EXPECT_TRUE(kvn::Ed25519Verify(kPublic, "", kSignature));
}

TEST(Ed25519, VerifyRefusesEveryChange) {
    std::string flipped = kSignature;
    // Turns the '6' at index 10 into '0', still a valid digit, so the signature is well formed but
    // wrong.
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    std::string upper = kSignature;
    // 'E' stands for the same value as 'e', so this signature differs in spelling alone and must
    // still be refused.
    upper[0] = 'E';
    // A real public key of another pair, so the mismatch is found by the signature check and not
    // by the key's format.
    const std::string otherPublic = kvn::Ed25519PublicHex(kvn::Ed25519NewPrivateHex());
    const struct {
        const char* what;
        std::string pub, message, signature;
    } cases[] = {
        {"another message", kPublic, "x", kSignature},
        {"a changed signature", kPublic, "", flipped},
        {"another key", otherPublic, "", kSignature},
        {"uppercase hex", kPublic, "", upper},
        {"a short signature", kPublic, "", kSignature.substr(0, 126)},
        {"a short key", kPublic.substr(0, 62), "", kSignature},
        {"no key", "", "", kSignature},
    };
    for (const auto& c : cases) EXPECT_FALSE(kvn::Ed25519Verify(c.pub, c.message, c.signature)) << c.what;
}

TEST(Ed25519, FreshKeysSignAndVerify) {
    const std::string priv = kvn::Ed25519NewPrivateHex();
    ASSERT_EQ(priv.size(), 64u);
    EXPECT_NE(priv, kvn::Ed25519NewPrivateHex());
    const std::string message = "kvn-client-update 1\n";
    EXPECT_TRUE(kvn::Ed25519Verify(kvn::Ed25519PublicHex(priv), message, kvn::Ed25519SignHex(priv, message)));
    // A private key that is not hex gives an empty signature.
    EXPECT_EQ(kvn::Ed25519SignHex("zz", message), "");
}

}  // namespace
