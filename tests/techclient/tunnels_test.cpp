#include <gtest/gtest.h>

#include <thread>

#include "clientfixture.h"
#include "platform/socket.h"

namespace {

using kvntest::Eventually;
using kvntest::TFakeSession;
using nlohmann::json;

json Row(const std::string& customer, const std::string& tname, int lport, int pport = 0) {
    return {{"tid", 1},          {"customer", customer}, {"has", true},    {"tname", tname},
            {"rhost", "pbx.lan"}, {"rport", 443},         {"lport", lport}, {"pport", pport}};
}

// A local TCP client of one of the client's ports.
struct LocalPeer {
    explicit LocalPeer(uint16_t port) : socket(kvn::CreateTcpSocket()) {
        connected = kvn::ConnectIPv4(socket, "127.0.0.1", port);
        kvn::SetRecvTimeout(socket, 5000);
    }
    ~LocalPeer() { kvn::CloseSocket(socket); }
    std::string Read(size_t n) {
        std::string data(n, '\0');
        return kvn::RecvAll(socket, data.data(), n) ? data : std::string();
    }
    bool AtEnd() {
        char c;
        return kvn::RecvSome(socket, &c, 1) <= 0;
    }
    kvn::TSocket socket;
    bool connected = false;
};

class TunnelTest : public kvntest::LoggedInTest {};

TEST_F(TunnelTest, OpenRelayAndCloseBothWays) {
    std::string openText, closeText, upstream;
    std::atomic<bool> closed{false};
    Start([&](TFakeSession& s) {
        s.Send({{"mt", "state"}, {"rows", {Row("A", "PBX", 77)}}});
        json m;
        if (!s.ReceiveRequest(m)) return;
        openText = s.LastText;
        const int sid = m["sid"];
        s.SendData(sid + 100, "for nobody");  // unknown stream: dropped
        s.Send({{"mt", "opened"}, {"sid", sid}});
        std::string text, data;
        int32_t dataSid = 0;
        while (upstream.size() < 5 && s.ReceiveAny(text, dataSid, data)) upstream += data;
        s.SendData(sid, "HTTP/1.1 200 OK");
        if (!s.ReceiveRequest(m)) return;  // the browser hung up
        closeText = s.LastText;
        closed = true;
        s.ClientClosed();
    });
    ASSERT_TRUE(Eventually([&] { return client->GetTargets().size() == 1 && client->GetTargets()[0].lport; }));
    const uint16_t port = client->GetTargets()[0].lport;
    {
        LocalPeer browser(port);
        ASSERT_TRUE(browser.connected);
        ASSERT_TRUE(kvn::SendAll(browser.socket, "GET /", 5));
        EXPECT_EQ(browser.Read(15), "HTTP/1.1 200 OK");
    }
    ASSERT_TRUE(Eventually([&] { return closed.load(); }));
    client->Disconnect();
    server->Wait();
    EXPECT_EQ(openText, R"({"mt":"open","sid":1,"port":77})");
    EXPECT_EQ(upstream, "GET /");
    EXPECT_EQ(closeText, R"({"mt":"close","sid":1})");
}

TEST_F(TunnelTest, ServerCloseBeforeOpenedEndsWithoutAClose) {
    std::atomic<bool> sawClose{false};
    Start([&](TFakeSession& s) {
        s.Send({{"mt", "state"}, {"rows", {Row("A", "PBX", 77)}}});
        json m;
        if (!s.ReceiveRequest(m)) return;
        s.Send({{"mt", "close"}, {"sid", m["sid"]}});
        while (s.ReceiveRequest(m))
            if (m["mt"] == "close") sawClose = true;
    });
    ASSERT_TRUE(Eventually([&] { return client->GetTargets().size() == 1 && client->GetTargets()[0].lport; }));
    LocalPeer browser(client->GetTargets()[0].lport);
    ASSERT_TRUE(browser.connected);
    EXPECT_TRUE(browser.AtEnd());
    usleep(200000);
    client->Disconnect();
    server->Wait();
    EXPECT_FALSE(sawClose);
}

TEST_F(TunnelTest, RelaysAfterTheWaitWhenOpenedNeverComes) {
    std::string upstream;
    std::atomic<bool> relayed{false};
    Start([&](TFakeSession& s) {
        s.Send({{"mt", "state"}, {"rows", {Row("A", "PBX", 77)}}});
        json m;
        if (!s.ReceiveRequest(m)) return;
        std::string text, data;
        int32_t sid;
        while (upstream.size() < 4 && s.ReceiveAny(text, sid, data)) upstream += data;
        relayed = true;
        s.ClientClosed();
    });
    ASSERT_TRUE(Eventually([&] { return client->GetTargets().size() == 1 && client->GetTargets()[0].lport; }));
    LocalPeer browser(client->GetTargets()[0].lport);
    kvn::SendAll(browser.socket, "ping", 4);
    ASSERT_TRUE(Eventually([&] { return relayed.load(); }));
    client->Disconnect();
    server->Wait();
    EXPECT_EQ(upstream, "ping");
}

TEST_F(TunnelTest, ForwardsFollowTheStateAndKeepTheirPorts) {
    std::atomic<int> step{0};
    Start([&](TFakeSession& s) {
        s.Send({{"mt", "state"}, {"rows", {Row("A", "PBX", 77, 9), Row("A", "Drucker", 78, 9)}}});
        while (step < 1) usleep(5000);
        s.Send({{"mt", "state"}, {"rows", {Row("A", "PBX", 99, 9)}}});  // new number, printer gone
        s.ClientClosed();
    });
    ASSERT_TRUE(Eventually([&] { return client->GetTargets().size() == 2; }));
    const auto first = client->GetTargets();
    EXPECT_EQ(first[0].pport, first[1].pport);
    step = 1;
    ASSERT_TRUE(Eventually([&] { return client->GetTargets().size() == 1; }));
    const auto second = client->GetTargets();
    EXPECT_EQ(second[0].lport, first[0].lport);
    EXPECT_EQ(second[0].pport, first[0].pport);
    kvn::TTargetInfo printer;
    printer.customer = "A";
    printer.tname = "Drucker";
    printer.addr = "pbx.lan:443";
    EXPECT_EQ(client->FindLocalPort(kvn::TTechClient::TargetKey(printer)), 0);
    // The printer's port is closed again.
    LocalPeer gone(first[1].lport);
    EXPECT_FALSE(gone.connected);
}

TEST(Tunnels, TakenPortsAreSkippedAndPortsComeBackAfterAReconnect) {
    const uint16_t base = static_cast<uint16_t>(40000 + (getpid() % 200) * 50);
    kvn::TSocket taken1 = kvn::OpenListener("127.0.0.1", base);
    kvn::TSocket taken2 = kvn::OpenListener("127.0.0.1", base + 1);
    ASSERT_NE(taken1, kvn::kNoSocket);
    ASSERT_NE(taken2, kvn::kNoSocket);

    kvn::TTechClient client(base, kvntest::ShortTimeouts());
    for (int round = 0; round < 2; ++round) {
        kvntest::TFakeServer server([&](TFakeSession& s) {
            json m;
            if (!s.Hello() || !s.Receive(m)) return;
            s.Send(kvntest::LoginOk());
            s.Send({{"mt", "state"}, {"rows", {Row("A", "PBX", 77), Row("B", "PBX", 78)}}});
            s.ClientClosed();
        });
        std::string key, error;
        ASSERT_TRUE(client.Connect(server.Url(), key, error));
        ASSERT_TRUE(client.Login("anna", "pw", error));
        ASSERT_TRUE(Eventually([&] { return client.GetTargets().size() == 2; }));
        const auto targets = client.GetTargets();
        if (round == 0) {
            EXPECT_EQ(targets[0].lport, base + 2);
            EXPECT_EQ(targets[1].lport, base + 3);
            kvn::CloseSocket(taken1);  // a port before them frees up: remembered ports still win
        } else {
            EXPECT_EQ(targets[0].lport, base + 2);
            EXPECT_EQ(targets[1].lport, base + 3);
        }
        client.Disconnect();
        server.Wait();
    }
    kvn::CloseSocket(taken2);
}

}  // namespace
