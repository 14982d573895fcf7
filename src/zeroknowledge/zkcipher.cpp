/*
 * Encrypts texts in counter mode and seals the result with an HMAC tag. ZkEncrypt makes the tag
 * over the finished cipher text, and ZkDecrypt checks the shape, then the tag, before it decrypts.
 * Encryption and tag use separate keys, both derived from the data key by label.
 */
#include "zeroknowledge/zkcipher.h"

#include "kvncryptb/aes.h"
#include "kvncryptb/digest.h"
#include "kvncryptb/hex.h"
#include "kvncryptb/random.h"
#include "zeroknowledge/fields.h"

namespace kvn {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kIvSize = 16;

// The tag covers version, IV and cipher, so a change to one of them shows. Hex fields cannot
// contain "|", which keeps the joined text unambiguous.
std::string CipherTag(std::string_view dataKeyHex, std::string_view iv, std::string_view cipher) {
    std::string macKey = HmacHex(dataKeyHex, "KVN-zk-mac");
    std::string tag = HmacHex(macKey, "z1|" + std::string(iv) + "|" + std::string(cipher));
    Wipe(macKey);
    return tag;
}

// Counter mode under the key derived for texts; the same call encrypts and decrypts.
std::string CipherStream(std::string_view dataKeyHex, std::string_view iv, std::string_view dataHex) {
    std::string encKey = HmacHex(dataKeyHex, "KVN-zk-enc");
    std::string result = AesCtrHex(encKey, iv, dataHex);
    Wipe(encKey);
    return result;
}

}  // namespace

std::string ZkEncrypt(std::string_view dataKeyHex, std::string_view plaintext) {
    if (!IsHex(dataKeyHex, kKeySize)) return {};
    const std::string iv = RandomHex(kIvSize);
    std::string plainHex = HexEncode(plaintext);
    // An empty text skips the cipher but still gets an IV and a tag: "z1:" IV "::" tag.
    const std::string cipher = plaintext.empty() ? std::string() : CipherStream(dataKeyHex, iv, plainHex);
    Wipe(plainHex);
    return "z1:" + iv + ":" + cipher + ":" + CipherTag(dataKeyHex, iv, cipher);
}

bool IsZkCipher(std::string_view text) {
    const auto fields = SplitFields(text);
    // IsHex takes its length in bytes, half the characters. "hi" gives a cipher field of 4
    // characters and a text of 105.
    return fields.size() == 4 && fields[0] == "z1" && IsHex(fields[1], kIvSize) &&
           fields[2].size() % 2 == 0 && IsHex(fields[2], fields[2].size() / 2) && IsHex(fields[3], kKeySize);
}

bool ZkDecrypt(std::string_view dataKeyHex, std::string_view cipherText, std::string& plaintext) {
    plaintext.clear();
    if (!IsHex(dataKeyHex, kKeySize) || !IsZkCipher(cipherText)) return false;
    const auto fields = SplitFields(cipherText);
    // Another data key fails here too; counter mode alone would not notice and would return
    // garbage.
    if (!ConstTimeEqual(CipherTag(dataKeyHex, fields[1], fields[2]), fields[3])) return false;
    if (!fields[2].empty()) {
        std::string plainHex = CipherStream(dataKeyHex, fields[1], fields[2]);
        plaintext = HexDecode(plainHex);
        Wipe(plainHex);
    }
    return true;
}

std::string ZkCheckValue(std::string_view dataKeyHex) {
    return HmacHex(dataKeyHex, "KVN-zk-check");
}

}  // namespace kvn
