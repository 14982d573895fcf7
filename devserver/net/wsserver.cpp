/*
 * Speaks the server side of WebSocket over a TServerStream. AcceptUpgrade must succeed first: it
 * reads exactly the HTTP head, so the first frame is still unread when ReceiveMessage starts.
 * ReceiveMessage joins fragments into one message and answers control frames on the way. Those
 * answers and the messages of other threads share writeLock_, so frames never mix on the line.
 */
#include "devserver/net/wsserver.h"

#include "devserver/net/httphead.h"
#include "kvnnet/wsframe.h"
#include "kvnnet/wsupgrade.h"

namespace kvn::dev {

namespace {

const char* const kEndpointText = "kvn-devserver: WebSocket endpoint for KVN technicians";

// Close status 1002 (protocol error), big-endian.
const std::string kProtocolError("\x03\xEA", 2);

}  // namespace

bool TWsServerConn::AcceptUpgrade(const std::string& path) {
    std::string head;
    if (!ReadHttpHead([this](void* b, size_t n) { return stream_.ReadExact(b, n); }, kMaxHttpHead, head)) {
        stream_.Write(HttpError(400, "Bad Request", "request head too long or incomplete"));
        return false;
    }
    THttpRequestLine line;
    std::string error;
    // The checks go from general to specific and the first failure picks the answer. A plain
    // browser request gets 404 on a wrong path but 426 on the right one, which tells it that the
    // endpoint speaks WebSocket.
    if (!ParseRequestLine(head, line)) {
        error = HttpError(400, "Bad Request", "not an HTTP/1.x request");
    } else if (line.target != path) {
        error = HttpError(404, "Not Found", "no such endpoint; the technicians' endpoint is " + path);
    } else if (line.method != "GET" || !HeaderHasToken(WsHeaderValue(head, "Upgrade"), "websocket") ||
               !HeaderHasToken(WsHeaderValue(head, "Connection"), "upgrade")) {
        error = HttpResponse(426, "Upgrade Required", "text/plain; charset=utf-8",
                             std::string(kEndpointText) + "\n", true, "Upgrade: websocket\r\n");
    } else if (WsHeaderValue(head, "Sec-WebSocket-Version") != "13" ||
               WsHeaderValue(head, "Sec-WebSocket-Key").empty()) {
        error = HttpResponse(400, "Bad Request", "text/plain; charset=utf-8", "WebSocket version 13 only\n",
                             true, "Sec-WebSocket-Version: 13\r\n");
    }
    if (!error.empty()) {
        stream_.Write(error);
        return false;
    }
    return stream_.Write(WsUpgradeResponse(WsHeaderValue(head, "Sec-WebSocket-Key")));
}

bool TWsServerConn::ReceiveMessage(std::string& text, int64_t maxMessage) {
    text.clear();
    // True between a first fragment without Fin and the fragment that carries it.
    bool inMessage = false;
    for (;;) {
        TWsFrame frame;
        if (!WsReadFrame([this](void* b, size_t n) { return stream_.ReadExact(b, n); }, maxMessage, frame))
            return false;
        // Clients must mask every frame.
        if (!frame.Masked) {
            SendFrame(kWsClose, kProtocolError);
            return false;
        }
        switch (frame.Opcode) {
            case kWsText:
            case kWsBinary:
            case kWsContinuation: {
                bool continuation = frame.Opcode == kWsContinuation;
                // A continuation is valid only inside a message, and a new text or binary frame
                // only outside one. Text "ab" without Fin, then continuation "c" with Fin, gives
                // "abc"; a second text frame in place of "c" ends the connection with 1002. The
                // size test covers the sum of the fragments, since WsReadFrame is given the limit
                // for one frame at a time.
                if (continuation != inMessage ||
                    static_cast<int64_t>(text.size() + frame.Payload.size()) > maxMessage) {
                    SendFrame(kWsClose, kProtocolError);
                    return false;
                }
                text += frame.Payload;
                inMessage = !frame.Fin;
                if (frame.Fin) return true;
                break;
            }
            case kWsClose:
                // Echoes just the two-byte status code without the reason text; an empty close
                // gets an empty close back.
                SendFrame(kWsClose, frame.Payload.substr(0, 2));
                return false;
            case kWsPing:
                // A ping may arrive between fragments, so text and inMessage stay untouched.
                if (!SendFrame(kWsPong, frame.Payload)) return false;
                break;
            case kWsPong:
                break;
            default:
                SendFrame(kWsClose, kProtocolError);
                return false;
        }
    }
}

bool TWsServerConn::SendText(std::string_view text) {
    return SendFrame(kWsText, text);
}

bool TWsServerConn::SendFrames(std::string_view frames) {
    std::lock_guard<std::mutex> guard(writeLock_);
    return stream_.Write(frames);
}

bool TWsServerConn::SendFrame(uint8_t opcode, std::string_view payload) {
    // Needed even with a single sender, because the reading thread sends pongs and close frames
    // through here as well.
    std::lock_guard<std::mutex> guard(writeLock_);
    return stream_.Write(WsBuildFrame(opcode, payload, false));
}

}  // namespace kvn::dev
