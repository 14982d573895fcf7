/*
 * Wraps a data key for the holder of an X25519 private key. ZkWrap agrees on a secret between a
 * one-time key pair and the recipient's public key, derives two keys from it, then encrypts and
 * tags the data key. The text carries the one-time public key, from which ZkUnwrap reaches the
 * same secret with the recipient's private key. Both sides go through ZkWrapKeys and must pass the
 * same public keys in the same order.
 */
#include "zeroknowledge/zkwrap.h"

#include "kvncryptb/aes.h"
#include "kvncryptb/digest.h"
#include "kvncryptb/hex.h"
#include "kvncryptb/random.h"
#include "kvncryptb/x25519.h"
#include "zeroknowledge/fields.h"

namespace kvn {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kIvSize = 16;

std::string WrapTag(std::string_view macKeyHex, std::string_view ephemeralPub, std::string_view iv,
                    std::string_view wrapped) {
    return HmacHex(macKeyHex,
                   "w1|" + std::string(ephemeralPub) + "|" + std::string(iv) + "|" + std::string(wrapped));
}

}  // namespace

bool ZkWrapKeys(std::string_view sharedHex, std::string_view ephemeralPubHex,
                std::string_view recipientPubHex, std::string& encKeyHex, std::string& macKeyHex) {
    // Certain public keys lead X25519 to one known result whatever the private key is, so keys
    // derived from it would be no secret. On false the outputs stay untouched.
    if (!IsHex(sharedHex, kKeySize) || sharedHex == kZeroAgreement) return false;
    // Both public keys enter the derivation, which ties the derived keys to this one-time key and
    // this recipient.
    std::string prk = HmacHex(
        sharedHex, "KVN-zk-wrap|" + std::string(ephemeralPubHex) + "|" + std::string(recipientPubHex));
    encKeyHex = HmacHex(prk, "enc");
    macKeyHex = HmacHex(prk, "mac");
    Wipe(prk);
    return true;
}

std::string ZkWrap(std::string_view dataKeyHex, std::string_view recipientPubHex) {
    if (!IsHex(dataKeyHex, kKeySize) || !IsHex(recipientPubHex, kKeySize)) return {};
    std::string ephemeralPriv = RandomHex(kKeySize);
    const std::string ephemeralPub = X25519PublicHex(ephemeralPriv);
    std::string shared = X25519Hex(ephemeralPriv, recipientPubHex);
    // Once this is gone, the sender cannot compute the agreement again; only the recipient's
    // private key can.
    Wipe(ephemeralPriv);
    std::string encKey, macKey;
    const bool keyed = ZkWrapKeys(shared, ephemeralPub, recipientPubHex, encKey, macKey);
    Wipe(shared);
    if (!keyed) return {};
    const std::string iv = RandomHex(kIvSize);
    // The 64 hex characters are encrypted as 32 bytes, so the wrapped field is again 64 long and
    // the whole text 230.
    const std::string wrapped = AesCtrHex(encKey, iv, dataKeyHex);
    const std::string tag = WrapTag(macKey, ephemeralPub, iv, wrapped);
    Wipe(encKey);
    Wipe(macKey);
    return "w1:" + ephemeralPub + ":" + iv + ":" + wrapped + ":" + tag;
}

bool IsZkWrapped(std::string_view text) {
    const auto fields = SplitFields(text);
    return fields.size() == 5 && fields[0] == "w1" && IsHex(fields[1], kKeySize) &&
           IsHex(fields[2], kIvSize) && IsHex(fields[3], kKeySize) && IsHex(fields[4], kKeySize);
}

bool ZkUnwrap(std::string_view wrapped, std::string_view privateHex, std::string& dataKeyHex) {
    dataKeyHex.clear();
    if (!IsZkWrapped(wrapped) || !IsHex(privateHex, kKeySize)) return false;
    const auto fields = SplitFields(wrapped);
    std::string shared = X25519Hex(privateHex, fields[1]);
    std::string encKey, macKey;
    // The recipient's public key is not in the text, so it is computed from the private key.
    const bool keyed = ZkWrapKeys(shared, fields[1], X25519PublicHex(privateHex), encKey, macKey);
    Wipe(shared);
    const bool authentic =
        keyed && ConstTimeEqual(WrapTag(macKey, fields[1], fields[2], fields[3]), fields[4]);
    if (authentic) dataKeyHex = AesCtrHex(encKey, fields[2], fields[3]);
    Wipe(encKey);
    Wipe(macKey);
    // A failed agreement or tag leaves dataKeyHex empty, so this one test covers those cases as
    // well, after the keys are wiped on every path.
    if (IsHex(dataKeyHex, kKeySize)) return true;
    dataKeyHex.clear();
    return false;
}

}  // namespace kvn
