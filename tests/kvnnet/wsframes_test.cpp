/*
 * Lets a WebSocket client talk to a scripted peer and compares what arrives on either side with
 * frames spelled out byte by byte or built by the library. A test hands the peer a handler that
 * completes the upgrade and then writes or reads raw frames; the test body connects to the peer's
 * port and receives. Where the handler records results in variables captured by reference, those
 * are declared before the peer so that they outlive it, and are read only after Wait. The frame
 * size calculation is checked at the end on bare bytes, with no connection at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kvnnet/wsconn.h"
#include "kvnnet/wsframe.h"
#include "support/wspeer.h"

namespace {

using kvntest::TWsPeerConn;
using kvntest::TWsTestPeer;

constexpr size_t kLimit = kvn::TWsConn::kMaxMessage;

// Since 7 is odd, the bytes run through all 256 values before they repeat, so a shifted or dropped
// piece shows. The length is mixed in so that neighbouring sizes differ from the first byte on:
// Pattern(125) starts with 125, 132, 139 and Pattern(126) with 126, 133, 140.
std::string Pattern(size_t length) {
    std::string s(length, '\0');
    for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>((i * 7 + length) & 0xFF);
    return s;
}

// Takes ints so that values above 0x7F and zero bytes can be listed directly; a string literal
// would end at the first zero.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Every frame test runs over plain TCP and over TLS.
class WsFrames : public ::testing::TestWithParam<bool> {
  protected:
    bool Secure() const { return GetParam(); }
};

struct TLengthCase {
    size_t length;
    std::string header;  // as the server sends it; the client's differs only by the mask bit
};

// The sizes sit on both sides of each switch of length form. Up to 125 the second byte is the
// length itself, 126 announces two length bytes and 127 announces eight, most significant first:
// 65536 is 0x10000, hence 0, 0, 0, 0, 0, 1, 0, 0.
TEST_P(WsFrames, UsesTheRightLengthFormInBothDirections) {
    const TLengthCase cases[] = {
        {125, Bytes({0x81, 125})},
        {126, Bytes({0x81, 126, 0x00, 0x7E})},
        {65535, Bytes({0x81, 126, 0xFF, 0xFF})},
        {65536, Bytes({0x81, 127, 0, 0, 0, 0, 0, 1, 0, 0})},
    };
    for (const TLengthCase& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string payload = Pattern(c.length);
        std::string clientHeader, mask, clientPayload;
        TWsTestPeer peer(
            [&](TWsPeerConn& conn) {
                if (!conn.Upgrade()) return;
                // The client must choose the same length form as the server, so its header has the
                // same size. If it chose another, the mask and payload would be read from the
                // wrong offset and the comparisons below would fail.
                clientHeader.resize(c.header.size());
                mask.resize(4);
                clientPayload.resize(c.length);
                // Wire order: header, then the four mask bytes, then the masked payload.
                if (!conn.ReadExact(clientHeader.data(), clientHeader.size()) ||
                    !conn.ReadExact(mask.data(), 4) || !conn.ReadExact(clientPayload.data(), c.length)) {
                    return;
                }
                conn.Write(c.header + payload);
                conn.SendFrame(kvn::kWsText, payload, true, true);  // masked frames are accepted too
            },
            Secure());
        auto ws = kvntest::ConnectUpgraded(peer.Port(), Secure());
        ASSERT_TRUE(ws);
        ASSERT_TRUE(ws->SendText(payload));
        std::string plain, masked;
        EXPECT_TRUE(ws->ReceiveMessage(plain));
        EXPECT_TRUE(ws->ReceiveMessage(masked));
        peer.Wait();

        std::string expectedHeader = c.header;
        // The mask bit is the top bit of the second byte, above the length: 125 (0x7D) becomes
        // 0xFD, and 126 (0xFE) and 127 (0xFF) likewise.
        expectedHeader[1] = static_cast<char>(expectedHeader[1] | 0x80);
        EXPECT_EQ(clientHeader, expectedHeader);
        // XOR with the mask byte at position i modulo 4 undoes the masking, so the bytes can be
        // compared with what was sent.
        for (size_t i = 0; i < clientPayload.size(); ++i) clientPayload[i] ^= mask[i % 4];
        EXPECT_TRUE(clientPayload == payload);
        EXPECT_TRUE(plain == payload);
        EXPECT_TRUE(masked == payload);
    }
}

TEST_P(WsFrames, AssemblesFragmentsAndAnswersAPingBetweenThem) {
    kvn::TWsFrame pong;
    bool gotPong = false;
    TWsTestPeer peer(
        [&](TWsPeerConn& conn) {
            if (!conn.Upgrade()) return;
            conn.SendFrame(kvn::kWsText, "Hallo ", false);
            conn.SendFrame(kvn::kWsPing, "p1ng");
            conn.SendFrame(kvn::kWsPong, "unasked");  // skipped
            conn.SendFrame(3, "reserved");            // skipped
            conn.SendFrame(kvn::kWsContinuation, "schoene ", false);
            conn.SendFrame(kvn::kWsContinuation, "Welt", true);
            // Read only after every fragment is written. The pong must be the first frame the
            // client sends, so an answer to the unasked pong or to the reserved opcode ahead of it
            // would be caught here.
            gotPong = conn.ReadFrame(pong);
        },
        Secure());
    auto ws = kvntest::ConnectUpgraded(peer.Port(), Secure());
    ASSERT_TRUE(ws);
    std::string message;
    EXPECT_TRUE(ws->ReceiveMessage(message));
    EXPECT_EQ(message, "Hallo schoene Welt");
    peer.Wait();
    // Stops here if no frame came, since the fields of pong would then say nothing about the
    // client.
    ASSERT_TRUE(gotPong);
    EXPECT_TRUE(pong.Fin);
    EXPECT_EQ(pong.Opcode, kvn::kWsPong);
    EXPECT_TRUE(pong.Masked);
    EXPECT_EQ(pong.Payload, "p1ng");
}

TEST_P(WsFrames, CloseFrameEndsReceivingAndNothingIsSentBack) {
    bool nothingBack = false;
    TWsTestPeer peer(
        [&](TWsPeerConn& conn) {
            if (!conn.Upgrade()) return;
            // The payload is the close code, high byte first: 0x03E8 is 1000, a normal closure.
            conn.SendFrame(kvn::kWsClose, Bytes({0x03, 0xE8}));
            nothingBack = conn.ReadsEndOfStream();
        },
        Secure());
    auto ws = kvntest::ConnectUpgraded(peer.Port(), Secure());
    ASSERT_TRUE(ws);
    // Filled beforehand to show that a failed receive leaves the caller's string alone.
    std::string message = "unchanged";
    EXPECT_FALSE(ws->ReceiveMessage(message));
    EXPECT_EQ(message, "unchanged");
    // This has to come before Wait: the handler finishes only when it sees the end of the stream.
    ws.reset();  // closes the socket, which the peer sees as the end of the stream
    peer.Wait();
    EXPECT_TRUE(nothingBack);
}

TEST_P(WsFrames, AcceptsFourMebibytesAndNoMore) {
    struct TLimitCase {
        const char* name;
        std::string frames;
        bool ok;
    };
    const std::string full = Pattern(kLimit);
    const std::string over = Pattern(kLimit + 1);
    // Each limit is tried as a single frame and as a sum of fragments, because a check on single
    // frames alone would let a message grow without bound. In the last case the eight length bytes
    // have their top bit set, which a signed 64-bit reading would take as negative and below the
    // limit.
    const TLimitCase cases[] = {
        {"one frame of exactly the limit", kvn::WsBuildFrame(kvn::kWsText, full, false), true},
        {"fragments adding up to exactly the limit",
         kvn::WsBuildFrame(kvn::kWsText, full.substr(0, 1000), false, false) +
             kvn::WsBuildFrame(kvn::kWsContinuation, full.substr(1000), false),
         true},
        {"one frame over the limit", kvn::WsBuildFrame(kvn::kWsText, over, false), false},
        {"fragments over the limit",
         kvn::WsBuildFrame(kvn::kWsText, full, false, false) +
             kvn::WsBuildFrame(kvn::kWsContinuation, "x", false),
         false},
        {"negative length", Bytes({0x81, 127, 0x80, 0, 0, 0, 0, 0, 0, 1}) + "x", false},
    };
    for (const TLimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        TWsTestPeer peer(
            [&](TWsPeerConn& conn) {
                if (conn.Upgrade()) conn.Write(c.frames);  // fails once the client has given up
            },
            Secure());
        auto ws = kvntest::ConnectUpgraded(peer.Port(), Secure());
        ASSERT_TRUE(ws);
        std::string message;
        EXPECT_EQ(ws->ReceiveMessage(message), c.ok);
        if (c.ok) {
            // Compared as a bool so that a failure doesn't print megabytes of payload.
            EXPECT_TRUE(message == full);
        }
        ws.reset();
    }
}

// The reader takes messages in place where it can; every frame shape must come out as with a copy,
// also frames that straddle the end of the receive buffer.
TEST_P(WsFrames, ShowsMessagesInPlaceLikeCopies) {
    // Both grow in step: expected[i] is the message the reader must deliver as number i, and the
    // checks below depend on these positions. 0 to 39 are the medium frames, 40 and 41 the large
    // ones, 42 the fragmented one, 43 the masked one, 44 the empty one and 45 the last.
    std::vector<std::string> expected;
    std::string wire;
    for (int i = 0; i < 40; ++i) {  // 16,008-byte frames run through the buffer several times
        expected.push_back(Pattern(16008 + static_cast<size_t>(i)));
        wire += kvn::WsBuildFrame(kvn::kWsText, expected.back(), false);
    }
    // The larger one goes first, so the second fits into the storage the first one left behind.
    for (size_t size : {200000, 199999}) {  // more than half the buffer
        expected.push_back(Pattern(size));
        wire += kvn::WsBuildFrame(kvn::kWsBinary, expected.back(), false);
    }
    expected.push_back("Hallo Welt");  // fragments with a ping between them
    wire += kvn::WsBuildFrame(kvn::kWsText, "Hallo ", false, false) +
            kvn::WsBuildFrame(kvn::kWsPing, "p", false) +
            kvn::WsBuildFrame(kvn::kWsContinuation, "Welt", false);
    expected.push_back(Pattern(500));  // masked
    wire += kvn::WsBuildFrame(kvn::kWsText, expected.back(), true);
    expected.push_back("");
    wire += kvn::WsBuildFrame(kvn::kWsText, "", false);
    expected.push_back("zuletzt");
    wire += kvn::WsBuildFrame(kvn::kWsText, "zuletzt", false);
    // One at a time (0), and as many as are buffered, up to a few or up to all.
    for (size_t most : {0, 1, 3, 64}) {
        SCOPED_TRACE(most);
        TWsTestPeer peer(
            [&](TWsPeerConn& conn) {
                if (conn.Upgrade()) conn.Write(wire);
            },
            Secure());
        auto ws = kvntest::ConnectUpgraded(peer.Port(), Secure());
        ASSERT_TRUE(ws);
        // Starts with one element because ReceiveMessage writes to texts[0]; the batch call sets
        // the size itself.
        std::vector<std::string_view> texts(1);
        const char* largeStorage = nullptr;
        // No step here: the inner loop advances i by one for each message delivered, however many
        // a call returns.
        for (size_t i = 0; i < expected.size();) {
            ASSERT_TRUE(most == 0 ? ws->ReceiveMessage(texts[0]) : ws->ReceiveMessages(texts, most)) << i;
            ASSERT_LE(texts.size(), std::max<size_t>(most, 1));
            for (std::string_view text : texts) {
                ASSERT_LT(i, expected.size());
                EXPECT_TRUE(text == expected[i]) << i;
                // Large, fragmented and masked messages come in storage of their own, which the
                // reader may change in place; the next large one reuses it.
                std::string* own = ws->OwnStorage(text);
                const bool large = i >= 40 && i <= 41;
                EXPECT_EQ(own != nullptr, i >= 40 && i <= 43) << i;
                if (large && largeStorage != nullptr) {
                    EXPECT_EQ(own->data(), largeStorage);
                }
                if (large) largeStorage = own->data();
                // Done only after the comparison. If this storage were shared with messages still
                // to come, they would show up as '#' and fail.
                if (own != nullptr) std::fill(own->begin(), own->end(), '#');
                ++i;
            }
        }
        peer.Wait();
    }
}

// The reader writes tunnel data out once no further data frame is buffered; a frame only partly
// there or a ping must not count, or data would wait for the next message.
TEST_P(WsFrames, TellsWhetherAWholeFurtherDataFrameIsAlreadyBuffered) {
    const std::string first = kvn::WsBuildFrame(kvn::kWsText, Pattern(20000), false);
    // A 300-byte payload needs a four-byte header, so cutting at 3 leaves even the header
    // incomplete, while cutting at 200 leaves a full header but only 196 payload bytes.
    const std::pair<std::string, bool> cases[] = {
        {kvn::WsBuildFrame(kvn::kWsText, "zwei", false), true},
        {kvn::WsBuildFrame(kvn::kWsBinary, Pattern(10000), false), true},  // in the same TLS record
        {kvn::WsBuildFrame(kvn::kWsPing, "p", false), false},
        {kvn::WsBuildFrame(kvn::kWsText, Pattern(300), false).substr(0, 3), false},
        {kvn::WsBuildFrame(kvn::kWsText, Pattern(300), false).substr(0, 200), false},
        {"", false},
    };
    for (const auto& [next, buffered] : cases) {
        SCOPED_TRACE(next.size());
        TWsTestPeer peer(
            [wire = first + next](TWsPeerConn& conn) {
                if (conn.Upgrade()) conn.Write(wire);
            },
            Secure());
        auto ws = kvntest::ConnectUpgraded(peer.Port(), Secure());
        ASSERT_TRUE(ws);
        peer.Wait();  // everything is on its way before the first look
        std::string text;
        ASSERT_TRUE(ws->ReceiveMessage(text));
        EXPECT_EQ(ws->HasFrameBuffered(), buffered);
    }
}

// Zero means that the size can't be told yet. With mask and five payload bytes it is 2 + 4 + 5 =
// 11. For the largest length, adding the ten header bytes would wrap round to 9, so the result
// stays at UINT64_MAX instead.
TEST(WsFrameSize, CountsHeaderMaskAndPayloadOnceTheHeaderIsThere) {
    const std::pair<std::string, uint64_t> cases[] = {
        {"", 0},
        {Bytes({0x81}), 0},
        {Bytes({0x81, 5}), 7},
        {Bytes({0x81, 0x85}), 0},               // the mask is still missing
        {Bytes({0x81, 0x85, 1, 2, 3, 4}), 11},  //
        {Bytes({0x82, 126, 0x01}), 0},
        {Bytes({0x82, 126, 0x01, 0x00}), 4 + 256},
        {Bytes({0x82, 127, 0, 0, 0, 1, 0, 0, 0}), 0},
        {Bytes({0x82, 127, 0, 0, 0, 1, 0, 0, 0, 0}), 10 + (uint64_t{1} << 32)},
        {Bytes({0x82, 127, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), UINT64_MAX},
    };
    for (const auto& [bytes, size] : cases) EXPECT_EQ(kvn::WsFrameSize(bytes), size) << bytes.size();
}

INSTANTIATE_TEST_SUITE_P(Transport, WsFrames, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

}  // namespace
