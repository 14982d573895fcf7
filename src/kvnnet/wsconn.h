#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket.h"

struct ssl_st;
struct ssl_ctx_st;

namespace kvn {

// One client-side WebSocket connection to the server over TCP (ws://) or TLS (wss://). It carries
// whole messages and knows nothing of their contents. Made for one connection attempt, upgraded
// once, never reused.
class TWsConn {
  public:
    // Largest accepted frame payload and largest assembled message.
    static constexpr int64_t kMaxMessage = 4 * 1024 * 1024;

    // Resolves, connects and, when secure, runs the TLS handshake. Throws std::runtime_error with
    // the text to show when any of it fails; nothing is left open then.
    TWsConn(const std::string& host, uint16_t port, bool secure);
    virtual ~TWsConn();
    TWsConn(const TWsConn&) = delete;
    TWsConn& operator=(const TWsConn&) = delete;

    // Sends the HTTP upgrade request and checks the reply. False with the text to show in error.
    bool Handshake(const std::string& host, const std::string& path, std::string& error);

    // Sends text as one text frame. Any thread; false when closed or the write fails.
    bool SendText(const std::string& text);

    // Blocks until one whole data message has arrived, answering pings on the way. False when the
    // connection ended, a close frame came, a limit was exceeded or the deadline passed.
    // One reading thread at a time.
    bool ReceiveMessage(std::string& text);
    // The same without a copy where it can: text shows the message inside the receive buffer (or,
    // for a message in several frames, in storage of its own) until the next receive.
    bool ReceiveMessage(std::string_view& text);
    // The next message as above, then behind it every further one already received whole that can
    // be shown in place, at most `most` in all. They stay valid until the next receive or
    // HasFrameBuffered.
    bool ReceiveMessages(std::vector<std::string_view>& messages, size_t most);
    // The storage of a message shown that way outside the receive buffer (a large or fragmented
    // one), for the reading thread to change in place until its next receive: a large message
    // then needs no second buffer. Null for a message shown inside the receive buffer.
    std::string* OwnStorage(std::string_view message);

    // Whether a whole further data frame has already been received, so that ReceiveMessage can go
    // on without waiting for the line. Over TLS it takes in the records the library holds; it never
    // waits. The reading thread only.
    bool HasFrameBuffered();

    // Marks the connection closed and shuts the socket down, which makes a waiting read give up soon.
    // Any thread, also while another one reads; frees nothing.
    void Close();

    // Tick (TickMs) at which a read that is still waiting fails; 0 means no deadline.
    std::atomic<int64_t> Deadline{0};

  private:
    enum class TInPlace { Taken, Incomplete, Never };
    // Takes the message at the front of the buffer when it is one whole frame that can be shown in
    // place; Never when it must go the general way.
    TInPlace TakeInPlace(std::string_view& text);
    // Receives the next data message frame by frame into Assembled, answering pings on the way.
    bool Assemble();
    bool SendFrame(uint8_t opcode, std::string_view payload);
    // The reader does not wait for a writer to answer a ping: the pong is owed and goes out as
    // soon as nobody else is writing (or right after the frame being written).
    void OwePong(std::string payload);
    void SendOwedPong();
    bool SendRaw(const void* data, size_t length);
    // Hands out count bytes from the receive buffer, refilling it as often as needed.
    bool ReadExact(void* buffer, size_t count);
    // Reads append behind what is not handed out yet; that moves to the front when the room
    // behind it runs short.
    void MakeReadRoom();
    // Appends one read of whatever the line has, as much as the buffer has room for; false when
    // nothing more comes.
    bool FillReadBuffer();
    // Waits in 200 ms steps until the socket is readable; false when closed, on error or when the
    // deadline has passed.
    bool WaitForData();
    bool DeadlinePassed() const;

    TSocket Socket = kNoSocket;  // valid from the end of the constructor until destruction
    ssl_st* Tls = nullptr;
    ssl_ctx_st* TlsContext = nullptr;
    const bool MaskFrames = true;
    std::mutex WriteLock;    // one whole outgoing frame, also while it is sent
    std::mutex TlsLock;      // each single call into the TLS library; never held while sending
    std::string TlsRecords;  // the records of the frame being sent (WriteLock)
    std::mutex PongLock;
    std::string PongPayload;
    std::atomic<bool> PongOwed{false};
    std::atomic<bool> Closed{false};
    const int64_t MaxMessage = kMaxMessage;
    // Received bytes not handed out yet are ReadBuffer[ReadStart, ReadEnd); the reading thread's own.
    std::string ReadBuffer;
    size_t ReadStart = 0;
    size_t ReadEnd = 0;
    std::string Assembled;  // a message not shown in place; its storage is kept for the next one
};

}  // namespace kvn
