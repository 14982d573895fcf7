/*
 * Runs TWsConn against a scripted peer on loopback to see how connections fail, carry messages and
 * come to an end. The lambda given to each TWsTestPeer plays the server while the test acts as the
 * client, with a second thread where a read has to wait during other calls. Values filled in on
 * another thread are checked only after Join or Wait. The parameterised suite repeats the cases
 * about closing, deadlines and a vanished server over plain TCP and TLS.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "kvnnet/wsconn.h"
#include "platform/event.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "platform/tick.h"
#include "support/wspeer.h"

namespace {

using kvntest::TWsPeerConn;
using kvntest::TWsTestPeer;

// Turns the constructor's exception into its text. Success gives "connected", which no expected
// error text equals, so an unexpected connection fails the comparison.
std::string ConnectError(const std::string& host, uint16_t port, bool secure) {
    try {
        kvn::TWsConn ws(host, port, secure);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "connected";
}

void Sleep(uint32_t ms) {
    // Nobody can signal this temporary event, so the wait runs for its full time.
    kvn::TAutoResetEvent().Wait(ms);
}

TEST(WsConnect, ReportsUnresolvableNameAndRefusedPort) {
    // Names under .invalid are reserved and never resolve, whatever network the test runs in.
    EXPECT_EQ(ConnectError("kvn-test.invalid", 443, true),
              "Der Name \"kvn-test.invalid\" laesst sich nicht aufloesen.");

    // Opening and closing a listener yields a port number that was free a moment ago, so a
    // connection to it is refused.
    kvn::TSocket listener = kvn::OpenListener("127.0.0.1", 0);
    uint16_t port = kvn::LocalPort(listener);
    kvn::CloseSocket(listener);  // nobody listens there any more
    EXPECT_EQ(ConnectError("127.0.0.1", port, false),
              "Server 127.0.0.1:" + std::to_string(port) + " ist nicht erreichbar.");
}

TEST(WsConnect, TlsHandshakeWithNonTlsServerFails) {
    // The peer speaks plain TCP and answers with readable text where the client expects a TLS
    // record.
    TWsTestPeer peer([](TWsPeerConn& conn) { conn.Write("HTTP/1.1 400 Bad Request\r\n\r\n"); });
    EXPECT_EQ(ConnectError("127.0.0.1", peer.Port(), true), "TLS-Verbindungsaufbau fehlgeschlagen");
}

TEST(WsConnect, TlsSendsTheServerNameAndCarriesMessages) {
    std::string serverName, echoed;
    TWsTestPeer peer(
        [&](TWsPeerConn& conn) {
            serverName = conn.ServerName;
            kvn::TWsFrame frame;
            if (conn.Upgrade() && conn.ReadFrame(frame))
                conn.SendFrame(kvn::kWsText, "echo: " + frame.Payload);
        },
        true);
    auto ws = kvntest::ConnectUpgraded(peer.Port(), true);
    ASSERT_TRUE(ws);
    // A reader waiting on the idle line must leave the connection free for a writer.
    bool received = false;
    kvn::TKvnThread reader;
    reader.Start([&] { received = ws->ReceiveMessage(echoed); });
    // Gives the reader time to enter ReceiveMessage. The peer answers only after it has got a
    // message, so if the waiting read blocked SendText, neither side would ever go on.
    Sleep(100);
    EXPECT_TRUE(ws->SendText("hallo"));
    reader.Join();
    peer.Wait();
    EXPECT_TRUE(received);
    EXPECT_EQ(echoed, "echo: hallo");
    EXPECT_EQ(serverName, "127.0.0.1");
}

// Each case runs over plain TCP and over TLS.
class WsConnTransport : public ::testing::TestWithParam<bool> {
  protected:
    bool Secure() const { return GetParam(); }
};

TEST_P(WsConnTransport, CloseFromAnotherThreadEndsAWaitingRead) {
    TWsTestPeer peer(
        [](TWsPeerConn& conn) {
            if (conn.Upgrade()) conn.ReadsEndOfStream();  // silent until the client goes
        },
        Secure());
    auto ws = kvntest::ConnectUpgraded(peer.Port(), Secure());
    ASSERT_TRUE(ws);

    // Starts as true, so only a read that really returned false passes the check below.
    bool received = true;
    uint64_t returnedAt = 0;
    kvn::TKvnThread reader;
    reader.Start([&] {
        std::string message;
        received = ws->ReceiveMessage(message);
        // Taken on the reader's own thread as soon as the read returns, so the time for joining is
        // not counted.
        returnedAt = kvn::TickMs();
    });
    Sleep(300);  // the reader is waiting by now
    // Taken before Close, so the difference below covers the whole call. The values are unsigned:
    // had the read ended too early, the difference would wrap to a huge number and fail the check
    // as well.
    const uint64_t closedAt = kvn::TickMs();
    ws->Close();
    reader.Join();
    EXPECT_FALSE(received);
    // Without Close the read would wait for ever; the bound only keeps a slow machine from failing.
    EXPECT_LT(returnedAt - closedAt, 1000u);
    EXPECT_FALSE(ws->SendText("after close"));
}

TEST_P(WsConnTransport, DeadlineEndsASilentUpgradeAndASilentRead) {
    TWsTestPeer silentUpgrade(
        [](TWsPeerConn& conn) {
            conn.ReadHeader();
            conn.ReadsEndOfStream();  // no reply until the client goes
        },
        Secure());
    kvn::TWsConn ws("127.0.0.1", silentUpgrade.Port(), Secure());
    uint64_t start = kvn::TickMs();
    // Deadline is a point in time on the TickMs clock, not a duration. It is set after the
    // constructor, so here it limits only the handshake.
    ws.Deadline = static_cast<int64_t>(start) + 300;
    std::string error;
    EXPECT_FALSE(ws.Handshake("127.0.0.1", "/", error));
    // A passed deadline is reported with the same text as a connection ended by the server.
    EXPECT_EQ(error, "Der Server hat die Verbindung beendet.");
    // One millisecond less than the 300 leaves room for the rounding to whole ticks.
    EXPECT_GE(kvn::TickMs() - start, 299u);
    EXPECT_LT(kvn::TickMs() - start, 3000u);  // well before the silent server gives up
    ws.Close();                               // lets the silent server go

    TWsTestPeer silentAfterUpgrade(
        [](TWsPeerConn& conn) {
            if (conn.Upgrade()) conn.ReadsEndOfStream();
        },
        Secure());
    auto upgraded = kvntest::ConnectUpgraded(silentAfterUpgrade.Port(), Secure());
    ASSERT_TRUE(upgraded);
    start = kvn::TickMs();
    // Set only after the upgrade has succeeded, so this time the limit falls on the read.
    upgraded->Deadline = static_cast<int64_t>(start) + 300;
    std::string message;
    EXPECT_FALSE(upgraded->ReceiveMessage(message));
    EXPECT_GE(kvn::TickMs() - start, 299u);
    EXPECT_LT(kvn::TickMs() - start, 3000u);
}

TEST_P(WsConnTransport, DeadlineLeavesATimelyMessageAlone) {
    TWsTestPeer peer(
        [](TWsPeerConn& conn) {
            if (!conn.Upgrade()) return;
            Sleep(250);  // more than one 200 ms wait step
            conn.SendFrame(kvn::kWsText, "spaet, aber rechtzeitig");
        },
        Secure());
    auto ws = kvntest::ConnectUpgraded(peer.Port(), Secure());
    ASSERT_TRUE(ws);
    // The message comes after about 250 ms, so the read has to go on after a wait step without
    // data and must not take it for the end.
    ws->Deadline = static_cast<int64_t>(kvn::TickMs()) + 5000;
    std::string message;
    EXPECT_TRUE(ws->ReceiveMessage(message));
    EXPECT_EQ(message, "spaet, aber rechtzeitig");
}

TEST_P(WsConnTransport, WritingToAVanishedServerFailsQuietly) {
    // The script is over right after the upgrade, so the server side goes away without a close
    // frame.
    TWsTestPeer peer([](TWsPeerConn& conn) { conn.Upgrade(); }, Secure());
    auto ws = kvntest::ConnectUpgraded(peer.Port(), Secure());
    ASSERT_TRUE(ws);
    // Waits until the peer is finished, so the read below meets a connection that is already
    // abandoned.
    peer.Wait();
    std::string message;
    EXPECT_FALSE(ws->ReceiveMessage(message));
    // The first writes may still land in the socket buffer; the process must not die of them.
    bool sent = true;
    for (int i = 0; i < 50 && sent; ++i) sent = ws->SendText(std::string(1000, 'x'));
    EXPECT_FALSE(sent);
}

// The parameter is the Secure flag; the lambda makes the test names end in Plain or Tls instead of
// a number.
INSTANTIATE_TEST_SUITE_P(Transport, WsConnTransport, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

}  // namespace
