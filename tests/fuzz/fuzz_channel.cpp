// Feeds arbitrary frames to a secure channel's receiving side, as they come from the line once
// the hello is done. The first byte picks what opens them (bits 0-1: messages one by one, tunnel
// data one by one, tunnel data as one run; bit 2: the server's side instead of the client's); the
// rest is one frame per line. Both sides use fixed keys and start at frame 0, so frames sealed
// with those keys (the seeds) open and the fuzzer reaches the decryption and what follows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kvncryptb/securechannel.h"

namespace {

// The keys the seed frames were sealed with.
constexpr std::string_view kSecret = "7070707070707070707070707070707070707070707070707070707070707070";
constexpr std::string_view kClientPub = "8080808080808080808080808080808080808080808080808080808080808080";
constexpr std::string_view kServerPub = "9090909090909090909090909090909090909090909090909090909090909090";

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<std::string_view> frames = Lines({reinterpret_cast<const char*>(data) + 1, size - 1});
    kvn::TSecureChannel channel(kSecret, kClientPub, kServerPub, (data[0] & 4) == 0);
    size_t opened = 0;
    switch (data[0] & 3) {
        case 0: {
            // A second channel opens each frame in the frame's own storage: the same text, and a
            // frame that does not open stays as it was.
            kvn::TSecureChannel inPlace(kSecret, kClientPub, kServerPub, (data[0] & 4) == 0);
            std::string text, buffer;
            while (opened < frames.size()) {
                buffer = frames[opened];
                const bool ok = channel.OpenMessage(frames[opened], text);
                if (inPlace.OpenMessageInPlace(buffer) != ok ||
                    buffer != (ok ? std::string_view(text) : frames[opened]))
                    std::abort();
                if (!ok) break;
                ++opened;
            }
            break;
        }
        case 1: {
            int32_t sid = 0;
            std::string_view bytes;
            while (opened < frames.size() && channel.OpenData(frames[opened], sid, bytes)) ++opened;
            break;
        }
        default: {
            size_t taken = 0;
            opened = channel.OpenDataFrames(frames, [&taken](int32_t, std::string_view) { ++taken; });
            if (taken != opened) std::abort();
            break;
        }
    }
    if (opened > frames.size() || channel.ReceiveCounter() != static_cast<int64_t>(opened)) std::abort();
    return 0;
}
