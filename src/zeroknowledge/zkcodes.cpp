#include "zeroknowledge/zkcodes.h"

#include <cctype>

#include "kvncryptb/digest.h"
#include "kvncryptb/hex.h"
#include "zeroknowledge/fields.h"

namespace kvn {

namespace {

constexpr size_t kKeyChars = 64;
constexpr size_t kChecksumChars = 4;
constexpr size_t kGroupChars = 8;

// Lowercase checksum of a lowercase key.
std::string Checksum(std::string_view keyHex) {
    return Sha256Hex("KVN-zk-rec|" + std::string(keyHex)).substr(0, kChecksumChars);
}

}  // namespace

std::string ZkCheckCode(std::string_view devicePubHex) {
    return GroupedCode(Sha256Hex("KVN-zk-code|" + LowerAscii(devicePubHex)));
}

std::string RecoveryKeyText(std::string_view recoveryPrivHex) {
    const std::string full = UpperAscii(recoveryPrivHex) + UpperAscii(Checksum(LowerAscii(recoveryPrivHex)));
    std::string text = "KVNZK";
    for (size_t i = 0; i < full.size(); i += kGroupChars) text.append("-").append(full, i, kGroupChars);
    return text;
}

bool ParseRecoveryKey(std::string_view text, std::string& recoveryPrivHex) {
    recoveryPrivHex.clear();
    std::string digits;
    for (char c : text)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
            digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool valid = digits.size() == kKeyChars + kChecksumChars &&
                       ConstTimeEqual(Checksum(digits.substr(0, kKeyChars)), digits.substr(kKeyChars));
    if (valid) recoveryPrivHex = digits.substr(0, kKeyChars);
    Wipe(digits);
    return valid;
}

}  // namespace kvn
