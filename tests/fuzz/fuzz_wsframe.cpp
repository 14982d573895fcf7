// Feeds arbitrary bytes to the WebSocket frame parsers as they arrive from the line: the head
// parser with every prefix length a reader may hold, and the frame reader over the whole input,
// frame after frame. Nothing may crash, read outside the input or take more than it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "kvnnet/wsframe.h"

namespace {

constexpr int64_t kMaxPayload = 4 * 1024 * 1024;

void CheckHead(std::string_view bytes) {
    kvn::TWsFrameHead head;
    const bool whole = kvn::WsParseHead(bytes, head);
    if (whole && head.HeadSize > bytes.size()) std::abort();
    const uint64_t size = kvn::WsFrameSize(bytes);
    if (whole != (size != 0) || (whole && size < head.HeadSize)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (size_t prefix = 0; prefix <= 14 && prefix <= size; ++prefix) CheckHead(input.substr(0, prefix));
    CheckHead(input);

    size_t offset = 0;
    const kvn::TWsReadExact read = [&](void* buffer, size_t count) {
        if (count > size - offset) return false;
        std::memcpy(buffer, data + offset, count);
        offset += count;
        return true;
    };
    kvn::TWsFrame frame;
    while (kvn::WsReadFrame(read, kMaxPayload, frame)) {
        if (frame.Payload.size() > static_cast<size_t>(kMaxPayload)) std::abort();
    }
    return 0;
}
