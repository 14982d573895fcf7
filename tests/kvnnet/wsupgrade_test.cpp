/*
 * Checks the opening handshake of a WebSocket: the accept value, the exact request and which
 * replies the client takes. The peer reads the request header, picks out the client's key and
 * computes the matching accept value, because a fixed reply could not fit the key. Handshake then
 * has to report success with an empty error text, or failure with the right message. All
 * connections here are plain TCP.
 */
#include <gtest/gtest.h>

#include "kvnnet/wsconn.h"
#include "kvnnet/wsupgrade.h"
#include "support/wspeer.h"

namespace {

using kvntest::TWsPeerConn;
using kvntest::TWsTestPeer;

TEST(WsUpgrade, AcceptValueFollowsTheWebSocketRule) {
    // The sample handshake of RFC 6455.
    EXPECT_EQ(kvn::WsAcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WsUpgrade, SendsTheRequestByteForByteAndKeepsWhatFollowsTheReply) {
    std::string request;
    TWsTestPeer peer([&](TWsPeerConn& c) {
        request = c.ReadHeader();
        std::string key = kvn::WsHeaderValue(request, "Sec-WebSocket-Key");
        // The first message arrives in the same packet as the reply.
        c.Write(kvn::WsUpgradeResponse(key) + kvn::WsBuildFrame(kvn::kWsText, "first", false));
    });
    kvn::TWsConn ws("127.0.0.1", peer.Port(), false);
    // Starts with a text to show that a successful handshake clears it.
    std::string error = "unchanged";
    ASSERT_TRUE(ws.Handshake("127.0.0.1", "/kvn/tech", error));
    EXPECT_EQ(error, "");
    std::string message;
    // The peer sends nothing more, so this succeeds only if the handshake kept the bytes it had
    // read beyond the blank line.
    EXPECT_TRUE(ws.ReceiveMessage(message));
    EXPECT_EQ(message, "first");
    peer.Wait();

    // The port is not the default one, yet the Host line carries none.
    std::string key = kvn::WsHeaderValue(request, "Sec-WebSocket-Key");
    EXPECT_EQ(request,
              "GET /kvn/tech HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
              "Connection: Upgrade\r\nSec-WebSocket-Key: " +
                  key + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
    // 16 bytes in Base64.
    ASSERT_EQ(key.size(), 24u);
    // 16 bytes are five groups of three and one byte left over, which Base64 fills up with two
    // equals signs.
    EXPECT_EQ(key.substr(22), "==");
}

struct TReplyCase {
    const char* name;
    std::string reply;  // "{accept}" stands for the right accept value
    bool ok;
    const char* error;
};

// Makes a reply of exactly total bytes, counted after the marker has been replaced. The fixed text
// has 73 bytes, the marker grows by 20 and the blank line takes 4, so 16384 leaves 16287 for
// padding. Below 97 the unsigned subtraction would wrap.
std::string PaddedReply(size_t total) {
    std::string head = "HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: {accept}\r\nX-Pad: ";
    const size_t acceptGrowth = 28 - 8;  // "{accept}" becomes 28 characters
    return head + std::string(total - head.size() - acceptGrowth - 4, 'p') + "\r\n\r\n";
}

TEST(WsUpgrade, ChecksTheReply) {
    // The cases keep pointers into this string, so it has to outlive them.
    const std::string gone = "Der Server hat die Verbindung beendet.";
    // The status line is judged before the accept value, and 101 counts only in the place of the
    // status code. A header that grows too long is reported with the same text as a closed
    // connection.
    const TReplyCase cases[] = {
        {"valid", "HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: {accept}\r\n\r\n", true, ""},
        {"name in lower case, blanks around", "HTTP/1.1 101 OK\r\nsec-websocket-accept :  {accept} \r\n\r\n",
         true, ""},
        {"first of two accept lines counts",
         "HTTP/1.1 101 OK\r\nSec-WebSocket-Accept: {accept}\r\nSec-WebSocket-Accept: x\r\n\r\n", true, ""},
        {"ordinary 200", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false,
         "Unter dieser Adresse antwortet kein KVN-Server (HTTP/1.1 200 OK)."},
        {"101 too late in the line", "HTTP/1.1 200 Fine 101\r\n\r\n", false,
         "Unter dieser Adresse antwortet kein KVN-Server (HTTP/1.1 200 Fine 101)."},
        {"wrong accept", "HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: AAAA\r\n\r\n", false,
         "Ungueltige Antwort des Servers."},
        {"missing accept", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n", false,
         "Ungueltige Antwort des Servers."},
        {"header of exactly 16,384 bytes", PaddedReply(16384), true, ""},
        {"header over 16,384 bytes without blank line",
         "HTTP/1.1 101 OK\r\nX-Pad: " + std::string(20000, 'p'), false, gone.c_str()},
        {"connection ends without reply", "", false, gone.c_str()},
    };
    for (const TReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TWsTestPeer peer([&](TWsPeerConn& conn) {
            std::string key = kvn::WsHeaderValue(conn.ReadHeader(), "Sec-WebSocket-Key");
            std::string reply = c.reply;
            // Only replies with the marker get the computed value; the others go out as written,
            // and the empty one sends nothing before the peer ends.
            if (size_t at = reply.find("{accept}"); at != std::string::npos) {
                reply.replace(at, 8, kvn::WsAcceptKey(key));
            }
            conn.Write(reply);
        });
        kvn::TWsConn ws("127.0.0.1", peer.Port(), false);
        std::string error;
        EXPECT_EQ(ws.Handshake("127.0.0.1", "/", error), c.ok);
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
