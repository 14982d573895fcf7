#pragma once

#include <string>

namespace kvn {

// What this PC remembers about zero knowledge on one server for one account, beside its device
// key: that it saw zero knowledge on with a data key it verified, that key's check value and the
// recovery public key. All three are public values. While "on" is remembered, this PC sends no
// credential text in the clear, whatever the server says later; only this PC's own switching off
// forgets it.
struct TZkPin {
    bool on = false;
    std::string check;  // 64 hex, or empty while not known
    std::string rpub;   // 64 hex, or empty while not known
};

enum class TZkPinRead {
    Missing,  // no file: nothing remembered
    Read,
    Broken,  // a file that is not a pin or cannot be read: "on" with nothing else known
};

// The pin file's name for a server (its static public key) and user: the device key file's name
// with ".pin" for ".key".
std::string ZkPinFileName(const std::string& serverKey, const std::string& user);

// Reads the file at path into pin. A broken file gives "on" with check and rpub empty: a damaged
// file must never silently forget that zero knowledge was on.
TZkPinRead ReadZkPin(const std::string& path, TZkPin& pin);

// Writes pin to path (replaced whole, readable by its owner only); false when that fails.
bool WriteZkPin(const std::string& path, const TZkPin& pin);

}  // namespace kvn
