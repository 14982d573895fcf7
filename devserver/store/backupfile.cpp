/*
 * Seals a text under a password into one Base64 string and opens it again. SealBackup builds the
 * header, derives the key from the password and the header's salt, and encrypts with the whole
 * header as additional data. OpenBackup goes the same way backwards, taking salt, iteration count
 * and nonce from the header, and compares the check value before it decrypts. Both rely on the
 * same offsets and on DeriveKey and RunGcm, so a change to the layout has to reach both and needs
 * a new format byte.
 */
#include "devserver/store/backupfile.h"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "kvncryptb/base64.h"
#include "kvncryptb/hex.h"
#include "platform/random.h"

namespace kvn::dev {

namespace {

constexpr std::string_view kMagic = "KVNB";
constexpr unsigned char kFormat = 1;
constexpr size_t kSaltBytes = 16;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr size_t kKeyBytes = 32;
constexpr size_t kCheckBytes = 16;
// The count follows magic and format byte: 4 + 1 + 4 puts the salt at 9, the nonce at 25, the
// check value at 37 and the cipher text at 53.
constexpr size_t kSaltAt = kMagic.size() + 1 + 4;
constexpr size_t kNonceAt = kSaltAt + kSaltBytes;
constexpr size_t kCheckAt = kNonceAt + kNonceBytes;
constexpr size_t kHeaderBytes = kCheckAt + kCheckBytes;
// What a backup may ask of the key derivation: enough to be worth it, not so much that a crafted
// file ties up the server.
constexpr uint32_t kMinIterations = 10000;
// Both limits apply when sealing as well, so SealBackup cannot produce a file that OpenBackup
// would refuse for its count.
constexpr uint32_t kMaxIterations = 10000000;

using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* Bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* Bytes(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

// The cipher key followed by a check value that tells a wrong password from damaged contents.
std::string DeriveKey(const std::string& password, std::string_view salt, uint32_t iterations) {
    // One derivation yields 48 bytes: 0 to 31 are the cipher key, 32 to 47 the check value that is
    // stored openly in the header.
    std::string key(kKeyBytes + kCheckBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), Bytes(salt),
                          static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                          static_cast<int>(key.size()), Bytes(key)) != 1)
        Wipe(key);
    return key;
}

// AES-256-GCM over in with the header as additional data; encrypt or decrypt. On decryption tag
// is checked, on encryption it is filled. False on any failure (a wrong tag included).
bool RunGcm(bool encrypt, const std::string& key, std::string_view nonce, std::string_view header,
            std::string_view in, std::string& out, std::string& tag) {
    TCipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // The key may be longer than 32 bytes: callers pass all 48, and AES-256 reads the first 32.
    if (!ctx || key.size() < kKeyBytes) return false;
    auto init = encrypt ? &EVP_EncryptInit_ex : &EVP_DecryptInit_ex;
    auto update = encrypt ? &EVP_EncryptUpdate : &EVP_DecryptUpdate;
    int len = 0;
    // The steps depend on each other: the cipher is chosen first, then the nonce length is set,
    // then key and nonce are loaded. The header goes in with a null output, which makes it
    // authenticated but not encrypted.
    if (init(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) !=
            1 ||
        init(ctx.get(), nullptr, nullptr, Bytes(key), Bytes(nonce)) != 1 ||
        update(ctx.get(), nullptr, &len, Bytes(header), static_cast<int>(header.size())) != 1)
        return false;
    // GCM keeps the length, so the output is exactly as long as the input. Empty input skips the
    // update, and the tag then covers the header alone.
    out.assign(in.size(), '\0');
    if (!in.empty() && update(ctx.get(), Bytes(out), &len, Bytes(in), static_cast<int>(in.size())) != 1)
        return false;
    // The expected tag has to be in place before the final call, which does the comparison.
    if (!encrypt &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data()) != 1)
        return false;
    unsigned char rest[16];
    const int done =
        encrypt ? EVP_EncryptFinal_ex(ctx.get(), rest, &len) : EVP_DecryptFinal_ex(ctx.get(), rest, &len);
    // When decrypting, out already holds unverified text at this point, so the caller must discard
    // it on false.
    if (done != 1) return false;
    if (encrypt) {
        tag.assign(kTagBytes, '\0');
        if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag.data()) !=
            1)
            return false;
    }
    return true;
}

}  // namespace

std::string SealBackup(const std::string& plain, const std::string& password, int iterations) {
    if (iterations < static_cast<int>(kMinIterations) || iterations > static_cast<int>(kMaxIterations))
        return {};
    const auto count = static_cast<uint32_t>(iterations);
    std::string header(kMagic);
    header.push_back(static_cast<char>(kFormat));
    // Writes the count with the highest byte first: 200000 is 0x00030D40 and becomes 00 03 0D 40.
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>((count >> shift) & 0xFF));
    std::string random(kSaltBytes + kNonceBytes, '\0');
    if (!OsRandomBytes(random.data(), random.size())) return {};
    // Salt and nonce are drawn together and appended in the order the offsets expect; both are new
    // for each backup.
    header += random;
    std::string key = DeriveKey(password, std::string_view(header).substr(kSaltAt, kSaltBytes), count);
    if (key.empty()) return {};
    // The check value completes the header and must be appended before RunGcm, which authenticates
    // all 53 bytes.
    header.append(key, kKeyBytes, kCheckBytes);
    std::string cipher, tag;
    const bool ok =
        RunGcm(true, key, std::string_view(header).substr(kNonceAt, kNonceBytes), header, plain, cipher, tag);
    Wipe(key);
    if (!ok) return {};
    std::string text;
    Base64Append(header + cipher + tag, text);
    return text;
}

TBackupOpen OpenBackup(const std::string& sealed, const std::string& password, std::string& plain) {
    std::string raw;
    Base64Decode(sealed, raw);
    const std::string_view all(raw);
    // The shortest acceptable file has 53 header bytes and a 16-byte tag, 69 in all. This test
    // comes first so that the fixed offsets below stay within the data.
    if (all.size() < kHeaderBytes + kTagBytes || !all.starts_with(kMagic) ||
        static_cast<unsigned char>(all[kMagic.size()]) != kFormat)
        return TBackupOpen::Damaged;
    uint32_t iterations = 0;
    for (size_t i = 0; i < 4; ++i)
        iterations = (iterations << 8) | static_cast<unsigned char>(all[kMagic.size() + 1 + i]);
    // The count is tested before the derivation, whose running time grows with it.
    if (iterations < kMinIterations || iterations > kMaxIterations) return TBackupOpen::Damaged;
    const std::string_view header = all.substr(0, kHeaderBytes);
    std::string key = DeriveKey(password, header.substr(kSaltAt, kSaltBytes), iterations);
    // The empty test must stand first, because substr at 32 would throw on an empty key. An
    // altered salt or count also leads to another check value and is reported as a wrong password.
    if (key.empty() || !ConstTimeEqual(std::string_view(key).substr(kKeyBytes), header.substr(kCheckAt))) {
        Wipe(key);
        return TBackupOpen::WrongPassword;
    }
    // The cipher text is what lies between header and tag: of 100 bytes, 100 - 53 - 16 leaves 31,
    // possibly none in other files.
    const std::string_view cipher = all.substr(kHeaderBytes, all.size() - kHeaderBytes - kTagBytes);
    std::string tag(all.substr(all.size() - kTagBytes));
    std::string out;
    const bool ok = RunGcm(false, key, header.substr(kNonceAt, kNonceBytes), header, cipher, out, tag);
    Wipe(key);
    if (!ok) {
        // The password has matched by now, so a failure means altered contents; the unverified
        // text is wiped and plain stays untouched.
        Wipe(out);
        return TBackupOpen::Damaged;
    }
    plain = std::move(out);
    return TBackupOpen::Ok;
}

}  // namespace kvn::dev
