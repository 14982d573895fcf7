/*
 * Stores a pin as one line of JSON and reads it back strictly. A path that surely does not exist
 * gives Missing and a file that passes every check gives Read; what lies between comes back as
 * Broken with "on" set. The member names and types written by WriteZkPin are those HasPinMembers
 * asks for, so the two must change together.
 */
#include "techclient/zkpin.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "kvncryptb/hex.h"
#include "platform/atomicfile.h"
#include "techclient/devicekey.h"
#include "techclient/jsonread.h"

namespace kvn {

namespace {

// A pin file is one short line; anything much longer is not one.
constexpr std::streamsize kMaxPinFile = 4096;

bool IsKeyOrEmpty(const std::string& text) {
    return text.empty() || IsHex(text, 32);
}

// The shape WriteZkPin gives: "on" a boolean, "check" and "rpub" texts.
bool HasPinMembers(const nlohmann::json& stored) {
    if (!stored.is_object()) return false;
    const auto on = stored.find("on"), check = stored.find("check"), rpub = stored.find("rpub");
    return on != stored.end() && on->is_boolean() && check != stored.end() && check->is_string() &&
           rpub != stored.end() && rpub->is_string();
}

}  // namespace

std::string ZkPinFileName(const std::string& serverKey, const std::string& user) {
    std::string name = DeviceKeyFileName(serverKey, user);
    // Drops four characters, the length of ".key", so this relies on DeviceKeyFileName ending its
    // names that way.
    return name.substr(0, name.size() - 4) + ".pin";
}

TZkPinRead ReadZkPin(const std::string& path, TZkPin& pin) {
    pin = TZkPin();
    std::error_code ec;
    // exists() also returns false when the lookup itself fails, so ec must be clear before the
    // file counts as absent.
    if (!std::filesystem::exists(path, ec) && !ec) return TZkPinRead::Missing;
    std::ifstream in(path, std::ios::binary);
    if (!in) {  // there, but not to be read: not known to be off
        pin.on = true;
        return TZkPinRead::Broken;
    }
    std::string text(kMaxPinFile, '\0');
    in.read(text.data(), kMaxPinFile);
    // A count of 4096 means the file may go on, so 4095 bytes is the longest accepted.
    const bool whole = in.gcount() < kMaxPinFile;
    text.resize(static_cast<size_t>(in.gcount()));
    // With exceptions off, malformed JSON becomes a discarded value, which is no object and fails
    // HasPinMembers.
    const nlohmann::json stored = nlohmann::json::parse(text, nullptr, false);
    TZkPin read{JBool(stored, "on"), JStr(stored, "check"), JStr(stored, "rpub")};
    if (!whole || !HasPinMembers(stored) || !IsKeyOrEmpty(read.check) || !IsKeyOrEmpty(read.rpub)) {
        pin.on = true;
        return TZkPinRead::Broken;
    }
    pin = std::move(read);
    return TZkPinRead::Read;
}

bool WriteZkPin(const std::string& path, const TZkPin& pin) {
    const nlohmann::ordered_json stored = {{"on", pin.on}, {"check", pin.check}, {"rpub", pin.rpub}};
    return WriteFileAtomic(path, stored.dump() + "\n");
}

}  // namespace kvn
