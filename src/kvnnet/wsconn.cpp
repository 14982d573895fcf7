/*
 * Carries whole messages over a WebSocket, with a buffered read path and a locked write path that
 * serve plain TCP and TLS alike. Received bytes enter ReadBuffer through FillReadBuffer; from
 * there TakeInPlace shows a whole frame where it lies, or ReadExact feeds Assemble, which gathers
 * payloads in Assembled. Outgoing frames pass through SendFrame and SendRaw under WriteLock. The
 * buffer and its two positions have no lock and rely on there being one reading thread. Handshake
 * must come before the first message, and leaves what follows the reply's header in the buffer.
 */
#include "kvnnet/wsconn.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "kvnnet/tls.h"
#include "kvnnet/tlssocket.h"
#include "kvnnet/wsframe.h"
#include "kvnnet/wsupgrade.h"
#include "platform/tick.h"

namespace kvn {

namespace {

constexpr uint32_t kSendTimeoutMs = 15000;
constexpr uint32_t kTlsHandshakeTimeoutMs = 20000;
constexpr uint32_t kPollStepMs = 200;
constexpr size_t kReadBufferBytes = 256 * 1024;

// Four decimal parts of 0-255, only digits and dots; written back without leading zeros.
bool ParseDottedIPv4(const std::string& host, std::string& address) {
    unsigned parts[4] = {};
    int part = 0;
    int digits = 0;
    for (char c : host) {
        if (c == '.') {
            // Refusing a fourth dot here also keeps parts[part] inside the array. "1..2" fails on
            // the missing digits, "1.2.3.4.5" on its fourth dot.
            if (digits == 0 || ++part > 3) return false;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            parts[part] = parts[part] * 10 + static_cast<unsigned>(c - '0');
            // Checked after each digit, so a part reaches at most 2559 before it is refused. "010"
            // is read as decimal 10, while "0010" has too many digits.
            if (++digits > 3 || parts[part] > 255) return false;
        } else {
            return false;
        }
    }
    // Catches too few parts and a trailing dot: "1.2.3." ends in part 3 without digits.
    if (part != 3 || digits == 0) return false;
    address = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) +
              "." + std::to_string(parts[3]);
    return true;
}

bool ResolveHost(const std::string& host, std::string& address) {
    return ParseDottedIPv4(host, address) || ResolveIPv4(host, address);
}

}  // namespace

TWsConn::TWsConn(const std::string& host, uint16_t port, bool secure) {
    std::string address;
    if (!ResolveHost(host, address)) {
        throw std::runtime_error("Der Name \"" + host + "\" laesst sich nicht aufloesen.");
    }
    Socket = CreateTcpSocket();
    if (Socket == kNoSocket) throw std::runtime_error("Kein Socket verfuegbar.");
    if (!ConnectIPv4(Socket, address, port)) {
        // The destructor does not run when a constructor throws, so each failure from here on
        // closes the socket itself.
        CloseSocket(Socket);
        throw std::runtime_error("Server " + host + ":" + std::to_string(port) + " ist nicht erreichbar.");
    }
    SetNoDelay(Socket);
    SetSendTimeout(Socket, kSendTimeoutMs);
    if (secure) {
        std::string error;
        // Reads inside the TLS handshake block on the socket, so this limit ends a silent one.
        // Afterwards Deadline governs the waiting instead.
        SetRecvTimeout(Socket, kTlsHandshakeTimeoutMs);
        Tls = TlsConnect(Socket, host, TlsContext, error);
        SetRecvTimeout(Socket, 0);
        if (Tls == nullptr) {
            CloseSocket(Socket);
            throw std::runtime_error(error);
        }
    }
}

TWsConn::~TWsConn() {
    // The TLS connection goes first, while the socket it is attached to is still open.
    TlsFree(Tls, TlsContext);
    if (!Closed) ShutdownSocket(Socket);
    CloseSocket(Socket);
}

bool TWsConn::Handshake(const std::string& host, const std::string& path, std::string& error) {
    // Set in advance for the failures of sending and reading below, which return without a text of
    // their own.
    error = "Der Server hat die Verbindung beendet.";
    const std::string key = WsNewKey();
    const std::string request = WsUpgradeRequest(host, path, key);
    {
        std::lock_guard lock(WriteLock);
        if (!SendRaw(request.data(), request.size())) return false;
    }

    // Byte by byte from the receive buffer: what follows the header stays there for the frames.
    std::string response;
    while (!response.ends_with("\r\n\r\n")) {
        // Bounds the reply when the server never sends the empty line that ends the header.
        if (response.size() >= kWsMaxUpgradeHeader) return false;
        char c;
        if (!ReadExact(&c, 1)) return false;
        response.push_back(c);
    }
    return WsCheckUpgradeResponse(response, key, error);
}

bool TWsConn::SendText(const std::string& text) {
    bool sent;
    {
        std::lock_guard lock(WriteLock);
        // Closed is read once the lock is held, since the connection may have been closed while
        // this thread waited for another writer.
        sent = !Closed && SendFrame(kWsText, text);
    }
    // Runs after WriteLock is released, because SendOwedPong tries to take that lock itself. A
    // ping that came during the frame above left its pong to this call.
    SendOwedPong();
    return sent;
}

void TWsConn::OwePong(std::string payload) {
    {
        std::lock_guard lock(PongLock);
        PongPayload = std::move(payload);  // only the latest ping needs its answer
    }
    // Set after the payload is stored, so a thread that sees the flag finds the payload in place.
    PongOwed = true;
    SendOwedPong();
}

void TWsConn::SendOwedPong() {
    // Asked again after each pong, with the lock released: a ping handled meanwhile found the lock
    // taken and left its answer to this thread.
    while (PongOwed) {
        std::unique_lock lock(WriteLock, std::try_to_lock);
        if (!lock.owns_lock()) return;  // the writer sends it when its frame is out
        if (!PongOwed.exchange(false)) return;
        std::string payload;
        {
            std::lock_guard pongLock(PongLock);
            payload.swap(PongPayload);
        }
        if (!Closed) SendFrame(kWsPong, payload);
    }
}

bool TWsConn::ReceiveMessage(std::string& text) {
    if (!Assemble()) return false;
    text = Assembled;
    return true;
}

bool TWsConn::Assemble() {
    const TWsReadExact read = [this](void* buffer, size_t count) { return ReadExact(buffer, count); };
    std::string& text = Assembled;
    text.clear();  // its storage is kept: the next large message needs no new one
    TWsFrameHead head;
    TWsMask mask;
    while (WsReadHead(read, MaxMessage, head, mask)) {
        // Control frames may arrive between the fragments of a message, so their payloads go into
        // a separate string and leave text untouched.
        if ((head.Opcode & kWsControlBit) == 0) {
            if (head.Opcode != kWsContinuation && head.Opcode != kWsText && head.Opcode != kWsBinary) {
                std::string reserved;  // a reserved opcode: its payload is skipped
                // The payload must still be consumed, or the next head would be read from the
                // middle of it.
                if (!WsReadPayload(read, head, mask, reserved)) return false;
                continue;
            }
            // The limit applies to the sum of the fragments, before the payload is read: 3 MiB
            // followed by 2 MiB is refused at 4 MiB.
            if (static_cast<int64_t>(text.size() + head.PayloadSize) > MaxMessage ||
                !WsReadPayload(read, head, mask, text))
                return false;
            if (head.Fin) return true;
            continue;
        }
        std::string control;
        if (!WsReadPayload(read, head, mask, control) || head.Opcode == kWsClose) return false;
        if (head.Opcode == kWsPing) OwePong(std::move(control));
    }
    return false;
}

bool TWsConn::ReceiveMessage(std::string_view& text) {
    TInPlace found;
    while ((found = TakeInPlace(text)) == TInPlace::Incomplete)
        if (!FillReadBuffer()) return false;
    if (found == TInPlace::Taken) return true;
    // TakeInPlace moves ReadStart only when it takes a frame, so Assemble starts at the head of
    // the same frame.
    if (!Assemble()) return false;
    text = Assembled;
    return true;
}

bool TWsConn::ReceiveMessages(std::vector<std::string_view>& messages, size_t most) {
    messages.clear();
    std::string_view text;
    if (!ReceiveMessage(text)) return false;
    // The further messages come only from TakeInPlace, which neither refills the buffer nor
    // touches Assembled, so the views collected earlier stay valid.
    messages.push_back(text);
    while (messages.size() < most && TakeInPlace(text) == TInPlace::Taken) messages.push_back(text);
    return true;
}

std::string* TWsConn::OwnStorage(std::string_view message) {
    return message.data() == Assembled.data() && message.size() == Assembled.size() ? &Assembled : nullptr;
}

// The usual message is one unmasked frame; once it is wholly in the buffer it is shown there.
// Frames larger than half the buffer, fragments, masked and control frames take the general way.
TWsConn::TInPlace TWsConn::TakeInPlace(std::string_view& text) {
    const std::string_view buffered(ReadBuffer.data() + ReadStart, ReadEnd - ReadStart);
    TWsFrameHead head;
    if (!WsParseHead(buffered, head)) return TInPlace::Incomplete;
    const bool plain = head.Fin && !head.Masked && (head.Opcode == kWsText || head.Opcode == kWsBinary) &&
                       head.PayloadSize <= static_cast<uint64_t>(MaxMessage);
    const uint64_t size = head.HeadSize + head.PayloadSize;  // cannot wrap once plain
    // Tested before the size is compared with what has arrived, so a large frame is not waited for
    // here. With 256 KiB of buffer, a 4-byte head and 1000 bytes of payload make 1004 and pass;
    // anything above 131072 goes to Assemble.
    if (!plain || size > ReadBuffer.size() / 2) return TInPlace::Never;
    if (size > buffered.size()) return TInPlace::Incomplete;
    text = buffered.substr(head.HeadSize, head.PayloadSize);
    ReadStart += size;
    return TInPlace::Taken;
}

bool TWsConn::HasFrameBuffered() {
    while (true) {
        const std::string_view buffered(ReadBuffer.data() + ReadStart, ReadEnd - ReadStart);
        const uint64_t next = WsFrameSize(buffered);
        // Control frames do not count: after a ping the next message may be far off.
        if (next != 0 && next <= buffered.size()) return (buffered[0] & kWsControlBit) == 0;
        if (Tls == nullptr) return false;
        MakeReadRoom();
        // Without room nothing can be read. This also covers a buffer not yet allocated, where
        // both sides are 0.
        if (ReadEnd == ReadBuffer.size()) return false;
        // Only when the library already holds records from the socket; then also what else comes
        // without waiting.
        std::lock_guard lock(TlsLock);
        if (!TlsHasPending(Tls)) return false;
        const int n = TlsReadOnHand(Tls, ReadBuffer.data() + ReadEnd, ReadBuffer.size() - ReadEnd);
        if (n <= 0) return false;  // only protocol records, or a failure the next read meets
        ReadEnd += static_cast<size_t>(n);
    }
}

void TWsConn::Close() {
    // Set before the shutdown, so a reader woken by it already finds the flag. The socket itself
    // stays open until the destructor, as the reader may still be using it.
    Closed = true;
    ShutdownSocket(Socket);
}

bool TWsConn::SendFrame(uint8_t opcode, std::string_view payload) {
    const std::string frame = WsBuildFrame(opcode, payload, MaskFrames);
    return SendRaw(frame.data(), frame.size());
}

// Over TLS the records are made under TlsLock and sent after it, so the reader can go on reading
// while a send waits for the network.
bool TWsConn::SendRaw(const void* data, size_t length) {
    if (Tls == nullptr) return SendAll(Socket, data, length);
    {
        std::lock_guard lock(TlsLock);
        if (!TlsEncrypt(Tls, data, length)) return false;
        TlsTakeGathered(Tls, TlsRecords);
    }
    // The caller still holds WriteLock, which protects TlsRecords and sends the records of
    // successive frames in the order of their encryption, as TLS requires.
    return SendAll(Socket, TlsRecords.data(), TlsRecords.size());
}

bool TWsConn::ReadExact(void* buffer, size_t count) {
    char* out = static_cast<char*>(buffer);
    while (count > 0) {
        if (ReadStart == ReadEnd && !FillReadBuffer()) return false;
        // A request may span refills: with 4 bytes left and 10 wanted, 4 are copied now and 6
        // after the next read.
        const size_t n = std::min(count, ReadEnd - ReadStart);
        std::memcpy(out, ReadBuffer.data() + ReadStart, n);
        ReadStart += n;
        out += n;
        count -= n;
    }
    return true;
}

void TWsConn::MakeReadRoom() {
    // An empty buffer is reset at no cost. Otherwise bytes move only when less than a quarter is
    // free at the end: at 256 KiB, once ReadEnd passes 192 KiB.
    if (ReadStart == ReadEnd || ReadBuffer.size() - ReadEnd < ReadBuffer.size() / 4) {
        // The two ranges can overlap, which memcpy does not allow.
        std::memmove(ReadBuffer.data(), ReadBuffer.data() + ReadStart, ReadEnd - ReadStart);
        ReadEnd -= ReadStart;
        ReadStart = 0;
    }
}

bool TWsConn::FillReadBuffer() {
    if (ReadBuffer.empty()) ReadBuffer.resize(kReadBufferBytes);
    MakeReadRoom();
    char* const room = ReadBuffer.data() + ReadEnd;
    // Never 0: ReadExact refills only an empty buffer, and TakeInPlace asks for more only for
    // frames of at most half its size.
    const size_t roomSize = ReadBuffer.size() - ReadEnd;
    size_t got = 0;
    while (got == 0) {
        if (Tls != nullptr) {
            if (!TlsReadSome(
                    Tls, TlsLock, Closed, [this] { return WaitForData(); }, room, roomSize, got))
                return false;
            continue;
        }
        // Without a deadline a plain read simply blocks; Close ends it through the shutdown.
        if (Deadline != 0 && !WaitForData()) return false;
        const int64_t n = RecvSome(Socket, room, roomSize);
        if (n <= 0) return false;
        got = static_cast<size_t>(n);
    }
    ReadEnd += got;
    return true;
}

bool TWsConn::WaitForData() {
    for (;;) {
        if (Closed) return false;
        // Waiting in short steps lets this thread notice Closed or a changed Deadline while the
        // line is silent.
        switch (WaitReadable(Socket, kPollStepMs)) {
            case TWaitResult::Ready:
                return true;
            case TWaitResult::Error:
                return false;
            case TWaitResult::Timeout:
                // Looked at only after a step without data, so bytes that are ready are still read
                // after the deadline.
                if (DeadlinePassed()) return false;
                break;
        }
    }
}

bool TWsConn::DeadlinePassed() const {
    // Read once, so both tests see the same value even if another thread changes it. At a deadline
    // of 5000, tick 5000 still waits and 5001 fails.
    const int64_t deadline = Deadline;
    return deadline != 0 && static_cast<int64_t>(TickMs()) > deadline;
}

}  // namespace kvn
