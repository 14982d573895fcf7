#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kvn {

// WebSocket frame layout (RFC 6455), shared by the client connection and by server-side code.
enum : uint8_t {
    kWsContinuation = 0,
    kWsText = 1,
    kWsBinary = 2,
    kWsClose = 8,
    kWsPing = 9,
    kWsPong = 10,
};
constexpr uint8_t kWsControlBit = 0x08;  // set in the opcodes of close, ping and pong

// One whole frame (header, mask when asked, payload), ready to be written in one call. Clients mask
// every frame, servers none. Messages are normally sent unfragmented (fin = true).
std::string WsBuildFrame(uint8_t opcode, std::string_view payload, bool mask, bool fin = true);
// The same frame appended to out, so that several frames can go out in one write.
void WsAppendFrame(std::string& out, uint8_t opcode, std::string_view payload, bool mask, bool fin = true);
// Only the head of an unmasked frame whose payload of length bytes the caller appends next.
void WsAppendFrameHead(std::string& out, uint8_t opcode, uint64_t length, bool fin = true);

struct TWsFrame {
    bool Fin = false;
    uint8_t Opcode = 0;
    bool Masked = false;
    std::string Payload;  // unmasked
};

// Reads exactly count bytes into buffer; false when that fails.
using TWsReadExact = std::function<bool(void* buffer, size_t count)>;

// Reads one frame and unmasks its payload. False when a read fails or the length is negative or
// above maxPayload; the payload of such a frame is not read.
bool WsReadFrame(const TWsReadExact& readExact, int64_t maxPayload, TWsFrame& frame);

// The head of the frame that bytes start with; false while bytes are too short to hold it. HeadSize
// is set as soon as the first two bytes are there, so a reader knows how many more to take.
struct TWsFrameHead {
    bool Fin = false;
    uint8_t Opcode = 0;
    bool Masked = false;
    uint64_t HeadSize = 0;  // with the extended length and the mask
    uint64_t PayloadSize = 0;
};
bool WsParseHead(std::string_view bytes, TWsFrameHead& head);

// The two steps of WsReadFrame, for a reader that chooses where each payload goes: the head of
// the next frame with its mask (false as WsReadFrame), then its payload, unmasked and appended to
// into (false when a read fails).
struct TWsMask {
    uint8_t Bytes[4] = {};
};
bool WsReadHead(const TWsReadExact& readExact, int64_t maxPayload, TWsFrameHead& head, TWsMask& mask);
bool WsReadPayload(const TWsReadExact& readExact, const TWsFrameHead& head, const TWsMask& mask,
                   std::string& into);

// The whole length (header, mask and payload) of the frame that bytes start with; 0 while bytes
// are too short to hold its header.
uint64_t WsFrameSize(std::string_view bytes);

// count bytes from the general-purpose pseudo-random generator (masks and upgrade keys need to be
// unpredictable to intermediaries, not secret).
std::string WsRandomBytes(size_t count);

}  // namespace kvn
