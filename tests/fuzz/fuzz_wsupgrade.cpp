// Feeds arbitrary texts to the check of the server's answer to the WebSocket upgrade, as the
// client reads it from the line (at most kWsMaxUpgradeHeader bytes), and to the header lookup
// the server side uses on requests. A rejected answer must come with a text to show.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kvnnet/wsupgrade.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The key of every seed's request; the accept value that fits it is in the corpus.
    static const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    const std::string response(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (!kvn::WsCheckUpgradeResponse(response, key, error) && error.empty()) std::abort();
    kvn::WsHeaderValue(response, "Sec-WebSocket-Key");
    kvn::WsHeaderValue(response, "Host");
    return 0;
}
