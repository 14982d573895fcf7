#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "devserver/net/serverstream.h"

namespace kvn::dev {

// The server side of a WebSocket connection (RFC 6455) over an accepted stream: the upgrade,
// whole messages in, unmasked text frames out, pings answered.
class TWsServerConn {
  public:
    // The largest message of the technicians' protocol.
    static constexpr int64_t kMaxMessage = 4 * 1024 * 1024;

    explicit TWsServerConn(TServerStream& stream) : stream_(stream) {}

    // Reads the upgrade request and answers "101 Switching Protocols" when it is a WebSocket
    // upgrade for path. Anything else gets a plain HTTP error and false.
    bool AcceptUpgrade(const std::string& path);

    // Blocks until one whole data message of at most maxMessage bytes has arrived. False when the connection
    // ends or fails, a close frame comes (it is answered), the client sends an unmasked frame or a frame out
    // of order, or a limit is exceeded. One reading thread.
    bool ReceiveMessage(std::string& text, int64_t maxMessage);

    // One unmasked text frame; any thread. False when the write fails.
    bool SendText(std::string_view text);
    // Whole unmasked frames built by the caller (WsAppendFrame, WsAppendFrameHead), in one write.
    bool SendFrames(std::string_view frames);

  private:
    bool SendFrame(uint8_t opcode, std::string_view payload);

    TServerStream& stream_;
    std::mutex writeLock_;  // one whole frame or batch at a time
};

}  // namespace kvn::dev
