/*
 * Checks X25519 on hex text against the RFC 7748 vectors, then its edge cases. Wrong lengths give
 * an empty string, while low-order points give kZeroAgreement, so a caller has to test for both
 * before using a result as a key.
 */
#include "kvncryptb/x25519.h"

#include <gtest/gtest.h>

#include <string>

#include "kvncryptb/hex.h"

namespace {

// The base point u = 9, little-endian, so the 09 comes first.
const std::string kBase = "0900000000000000000000000000000000000000000000000000000000000000";
const std::string kAlicePriv = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
const std::string kAlicePub = "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
const std::string kBobPriv = "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb";
const std::string kBobPub = "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";
const std::string kShared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";

TEST(X25519, Rfc7748Section5_2) {
    EXPECT_EQ(kvn::X25519Hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
                             "e6dcad28f1175b21a1e7bb964e9fa36807245db1ba4e327d319666a86bdd3fcc"),
              "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
    // The u-coordinate's top bit is set here and must be ignored.
    EXPECT_EQ(kvn::X25519Hex("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
                             "e52e2b49691047769a1e3394e37da934822ab8a627a856c8c0caa7a29a469442"),
              "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957");
}

TEST(X25519, Rfc7748Section5_2Iterations) {
    // Both start at the base point. Each round computes the new k from k and u, and the old k then
    // becomes u, so next has to be kept aside until u is set.
    std::string k = kBase, u = kBase;
    for (int i = 1; i <= 1000; ++i) {
        std::string next = kvn::X25519Hex(k, u);
        u = k;
        k = next;
        // The value after one round tells a plain error from one that shows up only in the long
        // run.
        if (i == 1) {
            EXPECT_EQ(k, "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
        }
    }
    EXPECT_EQ(k, "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

TEST(X25519, Rfc7748Section6_1) {
    EXPECT_EQ(kvn::X25519PublicHex(kAlicePriv), kAlicePub);
    EXPECT_EQ(kvn::X25519PublicHex(kBobPriv), kBobPub);
    // A public key is the agreement of the private key with the base point, so both functions must
    // give the same text.
    EXPECT_EQ(kvn::X25519Hex(kAlicePriv, kBase), kAlicePub);
    EXPECT_EQ(kvn::X25519Hex(kAlicePriv, kBobPub), kShared);
    EXPECT_EQ(kvn::X25519Hex(kBobPriv, kAlicePub), kShared);
}

TEST(X25519, WrongLengthsGiveEmpty) {
    // 31 bytes, 33 bytes and none, each tried as private key and as point.
    for (const std::string& bad : {kAlicePriv.substr(0, 62), kAlicePriv + "00", std::string()}) {
        EXPECT_EQ(kvn::X25519Hex(bad, kBobPub), "");
        EXPECT_EQ(kvn::X25519Hex(kAlicePriv, bad), "");
        EXPECT_EQ(kvn::X25519PublicHex(bad), "");
    }
}

TEST(X25519, LowOrderPointsGiveTheZeroText) {
    const std::string one = "0100000000000000000000000000000000000000000000000000000000000000";
    // u = 0 here and u = 1 below: the result is zero for any private key, so it holds no secret.
    EXPECT_EQ(kvn::X25519Hex(kAlicePriv, std::string(64, '0')), kvn::kZeroAgreement);
    EXPECT_EQ(kvn::X25519Hex(kAlicePriv, one), kvn::kZeroAgreement);
}

TEST(X25519, BitsTheClampOrTheTopBitRemoveDoNotMatter) {
    std::string priv = kvn::HexDecode(kAlicePriv);
    // Clamping clears the low three bits of the first byte, so setting them changes nothing.
    priv[0] = static_cast<char>(priv[0] | 0x07);
    // The last byte 0x2a becomes 0xaa. Clamping clears bit 7 and sets bit 6, which gives 0x6a for
    // both.
    priv[31] = static_cast<char>((priv[31] | 0x80) & ~0x40);
    EXPECT_EQ(kvn::X25519PublicHex(kvn::HexEncode(priv)), kAlicePub);

    std::string u = kvn::HexDecode(kBobPub);
    // 0x4f becomes 0xcf, and the ignored top bit brings it back to 0x4f.
    u[31] = static_cast<char>(u[31] | 0x80);
    EXPECT_EQ(kvn::X25519Hex(kAlicePriv, kvn::HexEncode(u)), kShared);
}

}  // namespace
