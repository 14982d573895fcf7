/*
 * Checks SHA-256 and HMAC-SHA-256 against standard vectors, then holds the forms that take many
 * messages at once against the form that takes one. THmacSha256::Mac is itself compared with a
 * known result, which lets it serve as the yardstick for MacMany and for the wide key, which takes
 * up to sixteen messages per call. TMessages supplies the input for these comparisons; each entry
 * is a head and a body that are authenticated as one joined message.
 */
#include "kvncryptb/digest.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "kvncryptb/hex.h"
#include "kvncryptb/hmacwide.h"
#include "kvncryptb/sha256wide.h"
#include "kvncryptb/wideroutines.h"

namespace {

std::string Hex(const kvn::TDigest& d) {
    return kvn::HexEncode(d.data(), d.size());
}

TEST(Sha256, Fips180Vectors) {
    const struct {
        std::string message, digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kvn::Sha256Hex(c.message), c.digest) << c.message.size();
        EXPECT_EQ(Hex(kvn::Sha256(c.message)), c.digest);
    }
}

TEST(HmacSha256, Rfc4231Vectors) {
    const std::string longKey(131, '\xaa');
    const struct {
        std::string key, data, mac;
    } cases[] = {
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {kvn::HexDecode("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::string(20, '\x0c'), "Test With Truncation",
         "a3b6167473100ee06e0c796c2955552b"},  // 128-bit prefix
        {longKey, "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {longKey,
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
         "to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases) {
        const std::string mac = Hex(kvn::HmacSha256(c.key, c.data));
        // One expected value has just 32 digits, so results are cut to the length of the expected
        // text; the others are compared in full. In the line below, HmacHex takes its key as hex
        // but the data as it is.
        EXPECT_EQ(mac.substr(0, c.mac.size()), c.mac) << c.data;
        EXPECT_EQ(kvn::HmacHex(kvn::HexEncode(c.key), c.data).substr(0, c.mac.size()), c.mac);
    }
}

TEST(HmacSha256, OnlyKeysLongerThanTheBlockAreHashed) {
    const std::string key64(64, 'k'), key65(65, 'k');
    const auto hashed = [](const std::string& key) {
        const kvn::TDigest d = kvn::Sha256(key);
        return std::string(reinterpret_cast<const char*>(d.data()), d.size());
    };
    // HMAC puts the digest in place of a key longer than the 64-byte block, so for 65 bytes both
    // calls agree. A key of 64 bytes just fills the block and is used unchanged, so hashing it
    // first gives another MAC.
    EXPECT_EQ(kvn::HmacSha256(key65, "m"), kvn::HmacSha256(hashed(key65), "m"));
    EXPECT_NE(kvn::HmacSha256(key64, "m"), kvn::HmacSha256(hashed(key64), "m"));
}

TEST(HmacSha256, AKeySetUpOnceServesManyMessagesInPieces) {
    kvn::THmacSha256 mac(std::string(20, '\x0b'));
    // Repeating the call shows that computing a MAC leaves the prepared key as it was. The pieces
    // join to "Hi There", and the empty one adds nothing.
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(Hex(mac.Mac({"Hi", " ", "", "There"})),
                  "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    // No pieces at all count as the empty message.
    EXPECT_EQ(Hex(mac.Mac({})), Hex(kvn::HmacSha256(std::string(20, '\x0b'), "")));
}

// count messages of the given sizes, each with its own bytes.
struct TMessages {
    std::vector<std::string> heads, bodies;
    std::vector<kvn::TMacInput> inputs;
    TMessages(size_t count, size_t headSize, size_t bodySize) {
        for (size_t i = 0; i < count; ++i) {
            heads.emplace_back(headSize, '\0');
            bodies.emplace_back(bodySize, '\0');
            for (size_t j = 0; j < headSize; ++j) heads[i][j] = static_cast<char>('0' + (i + j) % 10);
            // As 131 is odd, bodies of different messages here differ at every place, so results
            // that land in the wrong lane are noticed. j * 7 alone would repeat after 256 bytes; j
            // / 251 shifts the pattern along the body.
            for (size_t j = 0; j < bodySize; ++j) bodies[i][j] = static_cast<char>(i * 131 + j * 7 + j / 251);
        }
        // Runs after the last emplace_back, when the strings no longer move, so anything that
        // refers to their bytes stays valid.
        for (size_t i = 0; i < count; ++i) inputs.push_back({heads[i], bodies[i]});
    }
};

// MACs of many messages at once, on either path, as the keys are set up under it.
using HmacSha256Many = kvntest::WidePaths;
// Bool() runs each TEST_P of this suite twice, with false and with true.
INSTANTIATE_TEST_SUITE_P(Paths, HmacSha256Many, ::testing::Bool(), kvntest::WidePathName);

// Many messages at once, on the vector path where this processor has it, give the MACs one by one
// does: sizes around the block and padding limits, up to a tunnel frame, several keys, runs shorter
// and longer than the sixteen lanes.
TEST_P(HmacSha256Many, EqualOneByOne) {
    for (size_t keySize : {20, 64, 131}) {
        kvn::THmacSha256 mac(std::string(keySize, '\x5a'));
        for (size_t headSize : {0, 5, 23, 63}) {
            // SHA-256 adds one marker byte and an 8-byte length, so 55 bytes still fit a 64-byte
            // block and 56 need another; 119 and 120 are the same limit one block on. The head
            // counts too: 5 + 54 = 59 bytes already spill over.
            for (size_t bodySize : {0, 1, 54, 55, 56, 63, 64, 65, 119, 120, 128, 16008}) {
                // 17 leaves one message behind a full group of sixteen, and 40 leaves eight behind
                // two groups.
                for (size_t count : {1, 7, 8, 16, 17, 40}) {
                    const TMessages m(count, headSize, bodySize);
                    std::vector<kvn::TDigest> many(count);
                    mac.MacMany(m.inputs, many);
                    for (size_t i = 0; i < count; ++i)
                        ASSERT_EQ(Hex(many[i]), Hex(mac.Mac({m.heads[i], m.bodies[i]})))
                            << "key " << keySize << ", head " << headSize << ", body " << bodySize
                            << ", message " << i << " of " << count;
                }
            }
        }
    }
}

TEST_P(HmacSha256Many, OfMixedSizes) {
    kvn::THmacSha256 mac("key");
    const TMessages full(30, 6, 16008), short1(3, 6, 500), longerHead(12, 7, 16008);
    // The sizes change three times along the list: 10 long messages, 3 short, 20 long, then 12
    // with a head one byte longer, 45 in all. One call of the wide key takes equal sizes only, so
    // such a list cannot go to it whole, and each result must still land at the index of its
    // input.
    std::vector<kvn::TMacInput> inputs(full.inputs.begin(), full.inputs.begin() + 10);
    inputs.insert(inputs.end(), short1.inputs.begin(), short1.inputs.end());
    inputs.insert(inputs.end(), full.inputs.begin() + 10, full.inputs.end());
    inputs.insert(inputs.end(), longerHead.inputs.begin(), longerHead.inputs.end());
    std::vector<kvn::TDigest> many(inputs.size());
    mac.MacMany(inputs, many);
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(Hex(many[i]), Hex(mac.Mac({inputs[i].Head, inputs[i].Body}))) << i;
}

// Every number of lanes in use, also those the one-by-one path would take.
TEST(WideHmacKey, AnyNumberOfMessages) {
    // The wide key is used directly here, so the test has to leave before building it where the
    // processor lacks the instructions.
    if (!kvn::Sha256WideAvailable()) GTEST_SKIP() << "this processor has no AVX-512";
    const std::string key(32, '\x11');
    const kvn::TWideHmacKey wide(key);
    kvn::THmacSha256 mac(key);
    const TMessages m(kvn::kSha256Lanes, 4, 300);
    for (size_t count = 1; count <= kvn::kSha256Lanes; ++count) {
        // Exactly count places, so lanes without a message must not write a result.
        std::vector<kvn::TDigest> macs(count);
        wide.Mac(m.inputs.data(), count, macs.data());
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(Hex(macs[i]), Hex(mac.Mac({m.heads[i], m.bodies[i]}))) << i << " of " << count;
    }
}

// What the lanes cannot hold is refused, not computed wrongly.
TEST(WideHmacKey, RefusesInputsTheLanesCannotHold) {
    if (!kvn::Sha256WideAvailable()) GTEST_SKIP() << "this processor has no AVX-512";
    const kvn::TWideHmacKey wide("key");
    // One message more than there are lanes, and heads one byte over the limit, which are refused
    // even for a single message.
    const TMessages m(kvn::kSha256Lanes + 1, 4, 300), longHead(2, kvn::TWideHmacKey::kMaxHead + 1, 10);
    // Each mixed pair below differs in one length only: a head of 5 bytes beside one of 4, or a
    // body of 301 beside one of 300.
    const std::string head5 = "12345", body301(301, 'b');
    const std::vector<kvn::TMacInput> otherHead{m.inputs[0], {head5, m.bodies[1]}};
    const std::vector<kvn::TMacInput> otherBody{m.inputs[0], {m.heads[1], body301}};
    const struct {
        const char* what;
        const kvn::TMacInput* inputs;
        size_t count;
    } cases[] = {
        {"no message", m.inputs.data(), 0},
        {"seventeen messages", m.inputs.data(), kvn::kSha256Lanes + 1},
        {"a head of a whole block", longHead.inputs.data(), 1},
        {"heads of two sizes", otherHead.data(), 2},
        {"bodies of two sizes", otherBody.data(), 2},
    };
    // Has room for the largest count tried, so a call that failed to throw would still write
    // within the array.
    std::vector<kvn::TDigest> macs(kvn::kSha256Lanes + 1);
    for (const auto& c : cases)
        EXPECT_THROW(wide.Mac(c.inputs, c.count, macs.data()), std::invalid_argument) << c.what;
}

}  // namespace
