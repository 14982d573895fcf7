// Feeds arbitrary opened message texts into the protocol client's dispatch, as the reader would
// after a frame passed the channel check. Invalid JSON is allowed to throw (the reader ends the
// connection on it); anything else must be handled without crashing.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "techclient/techclient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kvn::TTechClient client(47000);
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        client.Dispatch(text);
    } catch (const nlohmann::json::exception&) {
    }
    return 0;
}
