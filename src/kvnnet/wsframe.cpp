#include "kvnnet/wsframe.h"

#include <cstring>
#include <random>

namespace kvn {

namespace {

constexpr uint8_t kFinBit = 0x80;
constexpr uint8_t kMaskBit = 0x80;

void AppendBigEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint64_t ReadBigEndian(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

void AppendHead(std::string& frame, uint8_t opcode, uint64_t length, bool mask, bool fin) {
    const uint8_t maskFlag = mask ? kMaskBit : 0;
    frame.push_back(static_cast<char>((fin ? kFinBit : 0) | opcode));
    // The shortest length form that fits is used: 125 stays in the second byte, 126 becomes the
    // marker 126 followed by 00 7E, and 65536 needs the marker 127 and eight bytes.
    if (length <= 125) {
        frame.push_back(static_cast<char>(maskFlag | length));
    } else if (length <= 65535) {
        frame.push_back(static_cast<char>(maskFlag | 126));
        AppendBigEndian(frame, length, 2);
    } else {
        frame.push_back(static_cast<char>(maskFlag | 127));
        AppendBigEndian(frame, length, 8);
    }
}

void ApplyMask(char* data, size_t length, const uint8_t mask[4]) {
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>(data[i] ^ mask[i % 4]);
}

}  // namespace

std::string WsRandomBytes(size_t count) {
    // Each thread seeds its own generator on first use, so concurrent calls share no state and
    // need no lock.
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(count, '\0');
    for (char& c : out) c = static_cast<char>(byte(generator));
    return out;
}

std::string WsBuildFrame(uint8_t opcode, std::string_view payload, bool mask, bool fin) {
    std::string frame;
    // 14 is the longest head with its mask, so the append below does not have to reallocate.
    frame.reserve(14 + payload.size());
    WsAppendFrame(frame, opcode, payload, mask, fin);
    return frame;
}

void WsAppendFrame(std::string& frame, uint8_t opcode, std::string_view payload, bool mask, bool fin) {
    AppendHead(frame, opcode, payload.size(), mask, fin);
    if (!mask) {
        frame.append(payload);
        return;
    }
    const std::string key = WsRandomBytes(4);
    frame += key;
    // An offset is kept rather than a pointer, because the append may move the buffer. It also
    // leaves earlier frames in the string, the head and the key itself unmasked.
    const size_t payloadStart = frame.size();
    frame.append(payload);
    ApplyMask(frame.data() + payloadStart, payload.size(), reinterpret_cast<const uint8_t*>(key.data()));
}

void WsAppendFrameHead(std::string& out, uint8_t opcode, uint64_t length, bool fin) {
    AppendHead(out, opcode, length, false, fin);
}

bool WsParseHead(std::string_view bytes, TWsFrameHead& head) {
    if (bytes.size() < 2) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    head.Fin = (p[0] & kFinBit) != 0;
    head.Opcode = p[0] & 0x0F;
    head.Masked = (p[1] & kMaskBit) != 0;
    const uint64_t length = p[1] & 0x7F;
    const int extendedSize = length == 126 ? 2 : length == 127 ? 8 : 0;
    // Set before the size check, since WsReadFrame relies on it after a false return. A masked
    // frame with the marker 126 gives 2 + 2 + 4 = 8.
    head.HeadSize = 2 + static_cast<uint64_t>(extendedSize) + (head.Masked ? 4 : 0);
    if (bytes.size() < head.HeadSize) return false;
    head.PayloadSize = extendedSize == 0 ? length : ReadBigEndian(p + 2, extendedSize);
    return true;
}

uint64_t WsFrameSize(std::string_view bytes) {
    TWsFrameHead head;
    if (!WsParseHead(bytes, head)) return 0;
    // The sum is capped instead of wrapping, as a huge claimed length could otherwise come out as
    // a small size or as 0, which means an incomplete head.
    return head.PayloadSize > UINT64_MAX - head.HeadSize ? UINT64_MAX : head.HeadSize + head.PayloadSize;
}

bool WsReadHead(const TWsReadExact& readExact, int64_t maxPayload, TWsFrameHead& head, TWsMask& mask) {
    char bytes[14];  // the longest head: two bytes, eight of length and four of mask
    if (!readExact(bytes, 2)) return false;
    if (!WsParseHead(std::string_view(bytes, 2), head) &&
        !(readExact(bytes + 2, head.HeadSize - 2) &&
          WsParseHead(std::string_view(bytes, head.HeadSize), head)))
        return false;
    if (head.PayloadSize > static_cast<uint64_t>(maxPayload)) return false;  // also a "negative" length
    if (head.Masked) std::memcpy(mask.Bytes, bytes + head.HeadSize - 4, sizeof mask.Bytes);
    return true;
}

bool WsReadPayload(const TWsReadExact& readExact, const TWsFrameHead& head, const TWsMask& mask,
                   std::string& into) {
    const size_t start = into.size();
    into.resize(start + head.PayloadSize);
    if (head.PayloadSize > 0 && !readExact(into.data() + start, head.PayloadSize)) return false;
    if (head.Masked) ApplyMask(into.data() + start, head.PayloadSize, mask.Bytes);
    return true;
}

bool WsReadFrame(const TWsReadExact& readExact, int64_t maxPayload, TWsFrame& frame) {
    TWsFrameHead head;
    TWsMask mask;
    if (!WsReadHead(readExact, maxPayload, head, mask)) return false;
    frame.Fin = head.Fin;
    frame.Opcode = head.Opcode;
    frame.Masked = head.Masked;
    frame.Payload.clear();
    return WsReadPayload(readExact, head, mask, frame.Payload);
}

}  // namespace kvn
