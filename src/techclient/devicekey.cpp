/*
 * Keeps a random device key per server and user in a protected file. LoadOrMakeDeviceKey derives
 * the file name, tries to read and unprotect the stored key, and makes a new one when the result
 * is not valid hex of the right length.
 */
#include "techclient/devicekey.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kvncryptb/digest.h"
#include "kvncryptb/dpapi.h"
#include "kvncryptb/hex.h"
#include "kvncryptb/random.h"
#include "kvnlang/asciitext.h"
#include "platform/atomicfile.h"
#include "platform/devicename.h"
#include "platform/paths.h"
#include "zeroknowledge/fields.h"

namespace kvn {

namespace {

// A key file is one short line; anything much longer is not one.
constexpr std::streamsize kMaxKeyFile = 4096;

std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text(kMaxKeyFile, '\0');
    in.read(text.data(), kMaxKeyFile);
    // Cuts the buffer to the bytes really read; a short file sets the stream's fail state, but
    // gcount still holds the count.
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

}  // namespace

std::string DeviceKeyFileName(const std::string& serverKey, const std::string& user) {
    // Lowered first, so "Anna" and "anna" share a key file. Hashing also keeps characters of the
    // user name out of the path.
    return Sha256Hex(LowerAscii(serverKey) + "|" + LowerAscii(user)).substr(0, 32) + ".key";
}

std::string LoadOrMakeDeviceKey(const std::string& folder, const std::string& serverKey,
                                const std::string& user) {
    namespace fs = std::filesystem;
    // 32 counts bytes, that is 64 hex characters.
    if (!IsHex(serverKey, 32)) return {};
    const std::string path = JoinPath(folder, DeviceKeyFileName(serverKey, user));
    std::string stored = ReadSmallFile(path);
    std::string key = DpapiUnprotect(TrimBlanksAndControls(stored));
    Wipe(stored);
    if (IsHex(key, 32)) return key;
    Wipe(key);
    key = RandomHex(32);
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    const std::string protectedKey = DpapiProtect(key);
    // A key that could not be protected is not written at all, rather than stored in the clear.
    if (!protectedKey.empty() && WriteFileAtomic(path, protectedKey + "\n"))
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    return key;
}

std::string DeviceDisplayName() {
    std::string name = ComputerName();
    const std::string user = LoginName();
    if (!user.empty()) name += " / " + user;
    return name;
}

}  // namespace kvn
