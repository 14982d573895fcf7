/*
 * Checks AES-256 as a single-block cipher and in counter mode, first against published vectors and
 * then against itself. The block cipher is pinned by a known answer, and the carry test then
 * builds its expected key stream from that cipher and a plain reference increment. The vector
 * routine is compared with the library's for the same key, counter and data. Hex strings are the
 * common form for inputs and failure messages.
 */
#include "kvncryptb/aes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "kvncryptb/aeswide.h"
#include "kvncryptb/hex.h"
#include "kvncryptb/wideroutines.h"

namespace {

// The copy takes 16 bytes whatever was decoded, so hex must hold at least 32 valid digits; a
// shorter string would be read past its end.
kvn::TAesBlock Block(const std::string& hex) {
    kvn::TAesBlock block{};
    const std::string bytes = kvn::HexDecode(hex);
    std::memcpy(block.data(), bytes.data(), block.size());
    return block;
}

std::string Hex(const kvn::TAesBlock& block) {
    return kvn::HexEncode(block.data(), block.size());
}

// The reference increment: one big-endian 128-bit number.
kvn::TAesBlock Next(kvn::TAesBlock block) {
    // Moves on to the next higher byte only when the current one wrapped to zero: a block ending
    // in 00ff becomes 0100 and stops after two bytes. With all bytes ff, i runs down to -1 and the
    // result is zero.
    for (int i = 15; i >= 0 && ++block[i] == 0; --i) {
    }
    return block;
}

const std::string kSp800Key = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";

TEST(Aes, Fips197AppendixC3) {
    kvn::TAesKey key =
        kvn::AesExpandKey(kvn::HexDecode("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));
    EXPECT_EQ(Hex(kvn::AesEncryptBlock(key, Block("00112233445566778899aabbccddeeff"))),
              "8ea2b7ca516745bfeafc49904b496089");
}

TEST(Aes, Sp800_38aCtrAes256) {
    const std::string plain =
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
    const std::string cipher =
        "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
        "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6";
    // The last byte is ff, so the second of the four blocks already needs a carry: feff becomes
    // ff00.
    const std::string counter = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
    EXPECT_EQ(kvn::AesCtrHex(kSp800Key, counter, plain), cipher);
    // Counter mode XORs with the key stream, so the same call also decrypts.
    EXPECT_EQ(kvn::AesCtrHex(kSp800Key, counter, cipher), plain);
}

// Each key-stream block is the cipher of the counter block, which grows with full carry.
TEST(Aes, CounterIncrementCarriesAndWraps) {
    kvn::TAesKey key(kvn::HexDecode(kSp800Key));
    for (const std::string start : {"00000000000000000000000000000000", "000000000000000000000000000000ff",
                                    "0000000000000000000000fffffffffe", "00ffffffffffffffffffffffffffffff",
                                    "fffffffffffffffffffffffffffffffe", "ffffffffffffffffffffffffffffffff"}) {
        std::string expected;
        kvn::TAesBlock counter = Block(start);
        for (int i = 0; i < 8; ++i, counter = Next(counter)) {
            const kvn::TAesBlock stream = kvn::AesEncryptBlock(key, counter);
            expected.append(reinterpret_cast<const char*>(stream.data()), stream.size());
        }
        // Zero bytes as plain text make the output the key stream itself.
        EXPECT_EQ(kvn::HexEncode(kvn::AesCtr(key, Block(start), std::string(128, '\0'))),
                  kvn::HexEncode(expected))
            << start;
        // 17 bytes: the whole first block and one byte of the second.
        EXPECT_EQ(kvn::AesCtr(key, Block(start), std::string(17, '\0')), expected.substr(0, 17)) << start;
    }
    EXPECT_EQ(Hex(Next(Block("ffffffffffffffffffffffffffffffff"))), "00000000000000000000000000000000");
}

TEST(Aes, EveryCallStartsAFreshKeyStream) {
    kvn::TAesKey key(kvn::HexDecode(kSp800Key));
    const kvn::TAesBlock counter = Block("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    const std::string first = kvn::AesCtr(key, counter, std::string(5, 'x'));
    // Had the position been kept from the call before, this one would begin at byte 5 of the
    // stream and differ.
    EXPECT_EQ(kvn::AesCtr(key, counter, std::string(21, 'x')).substr(0, 5), first);
    EXPECT_EQ(kvn::AesCtr(key, counter, ""), "");
}

// The vector routine against the library's counter mode: every length up to a few steps, split
// across two calls at every point, from counters whose low or whole number is about to wrap.
TEST(Aes, VectorRoutineMatchesTheLibraryAcrossCallsAndCarries) {
    if (!kvn::AesWideAvailable()) GTEST_SKIP() << "this processor has no VAES";
    const std::string keyBytes = kvn::HexDecode(kSp800Key);
    std::unique_ptr<kvn::TAesKey> wide, library;
    {
        // Both keys are used after these blocks have closed, so the comparison rests on each key
        // keeping the routine chosen at its construction.
        kvntest::TWideRoutines on(true);
        wide = std::make_unique<kvn::TAesKey>(keyBytes);
    }
    {
        kvntest::TWideRoutines off(false);
        library = std::make_unique<kvn::TAesKey>(keyBytes);
    }
    std::string data(300, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 37 + 11);
    const auto run = [&](kvn::TAesKey& key, const kvn::TAesBlock& counter, size_t size, size_t split) {
        std::string out = data.substr(0, size);
        auto* p = reinterpret_cast<uint8_t*>(out.data());
        // Works in place and calls Start once, so with split 5 the second Apply must continue
        // inside the first block.
        EXPECT_TRUE(key.Start(counter) && key.Apply(p, p, split) &&
                    key.Apply(p + split, p + split, size - split));
        return out;
    };
    // The second counter carries into its upper half after six blocks, at byte 96; the third wraps
    // to zero after three, at byte 48.
    for (const std::string start : {"f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", "0000000000000000fffffffffffffffa",
                                    "fffffffffffffffffffffffffffffffd"}) {
        for (size_t size = 0; size <= data.size(); size += size < 40 ? 1 : 13)
            for (size_t split = 0; split <= size; split += split < 20 ? 1 : 7)
                ASSERT_EQ(kvn::HexEncode(run(*wide, Block(start), size, split)),
                          kvn::HexEncode(run(*library, Block(start), size, split)))
                    << start << " size " << size << " split " << split;
    }
}

TEST(Aes, CtrHexEdgeCases) {
    const std::string iv = "000102030405060708090a0b0c0d0e0f";
    const std::string data = "48656c6c6f2c2057656c7421";
    const std::string once = kvn::AesCtrHex(kSp800Key, iv, data);
    EXPECT_EQ(once.size(), data.size());
    EXPECT_EQ(kvn::AesCtrHex(kSp800Key, iv, once), data);
    // Empty output is right here, but below it signals a refusal.
    EXPECT_EQ(kvn::AesCtrHex(kSp800Key, iv, ""), "");
    EXPECT_EQ(kvn::AesCtrHex(kSp800Key.substr(0, 62), iv, data), "");  // key too short
    EXPECT_EQ(kvn::AesCtrHex(kSp800Key, iv.substr(0, 30), data), "");  // counter too short
    EXPECT_FALSE(kvn::TAesKey(std::string(31, 'k')).IsValid());
}

}  // namespace
