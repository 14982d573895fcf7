/*
 * Draws bytes from the operating system and returns them as hex, wiping the raw copy because
 * callers use the result as private keys.
 */
#include "kvncryptb/random.h"

#include <openssl/crypto.h>

#include <stdexcept>

#include "kvncryptb/hex.h"
#include "platform/random.h"

namespace kvn {

std::string RandomHex(size_t count) {
    std::string bytes(count, '\0');
    if (!OsRandomBytes(bytes.data(), count))
        throw std::runtime_error("Keine Zufallszahlen vom Betriebssystem");
    std::string hex = HexEncode(bytes);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return hex;
}

}  // namespace kvn
