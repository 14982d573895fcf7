/*
 * Keeps one private key in a JSON file, under "key", in the form DpapiProtect gives it. A usable
 * file yields its key, a missing file leads to a new random one, and a file that is there but
 * unusable ends in an error.
 */
#include "devserver/store/serverkey.h"

#include <nlohmann/json.hpp>

#include "devserver/store/jsonfile.h"
#include "kvncryptb/dpapi.h"
#include "kvncryptb/hex.h"
#include "kvncryptb/random.h"

namespace kvn::dev {

bool LoadOrCreateServerKey(const std::string& path, std::string& privateHex, std::string& error) {
    nlohmann::json doc;
    switch (ReadJsonFile(path, doc)) {
        case TJsonRead::Ok: {
            const auto it = doc.is_object() ? doc.find("key") : doc.end();
            // A wrong document shape becomes an empty text, which fails the IsHex check and so
            // takes the same way out as a failed unprotect.
            privateHex =
                it != doc.end() && it->is_string() ? DpapiUnprotect(it->get<std::string>()) : std::string();
            if (IsHex(privateHex, 32)) return true;
            Wipe(privateHex);
            error = path +
                    " cannot be read by this user account; remove it to make a new server key "
                    "(the fingerprint changes then)";
            return false;
        }
        case TJsonRead::Broken:
            error = path + " is not a readable JSON object";
            return false;
        case TJsonRead::Missing:
            break;
    }
    privateHex = RandomHex(32);
    std::string stored = DpapiProtect(privateHex);
    // Success depends on the write: a key that lived only in memory would be a different one after
    // the next start.
    if (stored.empty() || !WriteJsonFile(path, {{"key", stored}})) {
        Wipe(privateHex);
        error = "cannot store a new server key in " + path;
        return false;
    }
    return true;
}

}  // namespace kvn::dev
