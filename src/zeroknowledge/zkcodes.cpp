/*
 * Turns keys into texts that people compare or type, and reads a typed one back. RecoveryKeyText
 * and ParseRecoveryKey both take the checksum over the lowercase key, because the hash depends on
 * case; uppercase is for display only.
 */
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
// None of these letters is a hex digit, so ParseRecoveryKey drops the prefix like a dash. A digit
// or a letter from A to F here would be counted as part of the key.
constexpr std::string_view kPrefix = "KVNZK";
constexpr std::string_view kChecksumLabel = "KVN-zk-rec|";

// Lowercase checksum of a lowercase key. Strings that hold the key are wiped and reserved in
// advance: a string that grows leaves its old buffer behind unwiped.
std::string Checksum(std::string_view keyHex) {
    std::string input;
    input.reserve(kChecksumLabel.size() + keyHex.size());
    input.append(kChecksumLabel).append(keyHex);
    std::string checksum = Sha256Hex(input).substr(0, kChecksumChars);
    Wipe(input);
    return checksum;
}

}  // namespace

std::string ZkCheckCode(std::string_view devicePubHex) {
    // Lowercased first so that both spellings of a key give the same code.
    return GroupedCode(Sha256Hex("KVN-zk-code|" + LowerAscii(devicePubHex)));
}

std::string RecoveryKeyText(std::string_view recoveryPrivHex) {
    std::string lower = LowerAscii(recoveryPrivHex);
    std::string full;
    full.reserve(lower.size() + kChecksumChars);
    full.append(lower).append(Checksum(lower));
    Wipe(lower);
    // Changed in place, after the checksum was taken, so no further copy of the key arises.
    for (char& c : full) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string text;
    // The 68 digits make eight groups of 8 and one of 4, each with a dash: 5 + 68 + 9 = 82,
    // exactly what is reserved.
    text.reserve(kPrefix.size() + full.size() + full.size() / kGroupChars + 1);
    text.append(kPrefix);
    for (size_t i = 0; i < full.size(); i += kGroupChars) text.append("-").append(full, i, kGroupChars);
    Wipe(full);
    return text;
}

bool ParseRecoveryKey(std::string_view text, std::string& recoveryPrivHex) {
    recoveryPrivHex.clear();
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
            digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string_view key = std::string_view(digits).substr(0, kKeyChars);
    // The length test must stand first: substr(64) throws when fewer than 64 digits were typed.
    const bool valid = digits.size() == kKeyChars + kChecksumChars &&
                       ConstTimeEqual(Checksum(key), std::string_view(digits).substr(kKeyChars));
    if (valid) recoveryPrivHex.assign(key);
    Wipe(digits);
    return valid;
}

}  // namespace kvn
