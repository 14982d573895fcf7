#include "kvnnet/wsframe.h"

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
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(count, '\0');
    for (char& c : out) c = static_cast<char>(byte(generator));
    return out;
}

std::string WsBuildFrame(uint8_t opcode, std::string_view payload, bool mask, bool fin) {
    std::string frame;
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
    head.HeadSize = 2 + static_cast<uint64_t>(extendedSize) + (head.Masked ? 4 : 0);
    if (bytes.size() < head.HeadSize) return false;
    head.PayloadSize = extendedSize == 0 ? length : ReadBigEndian(p + 2, extendedSize);
    return true;
}

uint64_t WsFrameSize(std::string_view bytes) {
    TWsFrameHead head;
    if (!WsParseHead(bytes, head)) return 0;
    return head.PayloadSize > UINT64_MAX - head.HeadSize ? UINT64_MAX : head.HeadSize + head.PayloadSize;
}

bool WsReadFrame(const TWsReadExact& readExact, int64_t maxPayload, TWsFrame& frame) {
    uint8_t head[2];
    if (!readExact(head, 2)) return false;
    frame.Fin = (head[0] & kFinBit) != 0;
    frame.Opcode = head[0] & 0x0F;
    frame.Masked = (head[1] & kMaskBit) != 0;
    int64_t length = head[1] & 0x7F;
    uint8_t extended[8];
    if (length == 126) {
        if (!readExact(extended, 2)) return false;
        length = static_cast<int64_t>(ReadBigEndian(extended, 2));
    } else if (length == 127) {
        if (!readExact(extended, 8)) return false;
        length = static_cast<int64_t>(ReadBigEndian(extended, 8));
    }
    if (length < 0 || length > maxPayload) return false;

    uint8_t mask[4];
    if (frame.Masked && !readExact(mask, 4)) return false;
    frame.Payload.assign(static_cast<size_t>(length), '\0');
    if (length > 0 && !readExact(frame.Payload.data(), frame.Payload.size())) return false;
    if (frame.Masked) ApplyMask(frame.Payload.data(), frame.Payload.size(), mask);
    return true;
}

}  // namespace kvn
