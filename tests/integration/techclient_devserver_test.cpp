// The protocol client against a real kvn-devserver over real sockets, plain and TLS.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "devserver/demo/demoweb.h"
#include "kvncryptb/securechannel.h"
#include "localhttp.h"
#include "platform/socket.h"
#include "platform/tick.h"
#include "support/devserver.h"
#include "techclient/techclient.h"

namespace {

using nlohmann::json;

using kvntest::Body;
using kvntest::Eventually;
using kvntest::HttpExchange;

// Each case gets its own server and client, and the bool parameter decides whether they speak
// plain (false) or TLS (true). SetUp returns only once customers and targets have both arrived, so
// the cases read the lists without waiting first.
class DevServerTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        server = std::make_unique<kvntest::TestDevServer>("", GetParam());
        server->Account("anna", "Passwort-1");
        // The number depends on the process id, so test processes running side by side rarely
        // share it, and the TLS variant sits 30 above the plain one. Process id 12345 gives 45 *
        // 60, so 33700 for plain and 33730 for TLS; the largest possible value, 48970, still fits
        // into 16 bits.
        client = std::make_unique<kvn::TTechClient>(
            static_cast<uint16_t>(31000 + (getpid() % 300) * 60 + GetParam() * 30));
        std::string key, error;
        ASSERT_TRUE(client->Connect(server->Url(), key, error)) << error;
        // Connect hands out the key it was shown; its fingerprint must match the one the server
        // holds for itself.
        EXPECT_EQ(kvn::ServerFingerprint(key), server->Server().Fingerprint());
        ASSERT_TRUE(client->Login("anna", "Passwort-1", error)) << error;
        // A successful login does not mean the lists are filled yet, hence the polling.
        ASSERT_TRUE(
            Eventually([&] { return !client->GetCustomers().empty() && !client->GetTargets().empty(); }));
    }
    // This also runs when an ASSERT in SetUp failed; the client is created before the first of
    // them, so the pointer is set.
    void TearDown() override { client->Disconnect(); }

    // A copy: the lists come and go with each call of GetTargets.
    std::optional<kvn::TTargetInfo> Target(const kvn::TTargetInfoArray& targets,
                                           const std::string& customer) {
        // An entry whose has is false is passed over, so an empty result can also mean that the
        // PBX is listed without it.
        for (const auto& t : targets)
            if (t.customer == customer && t.has && t.tname == "PBX") return t;
        return std::nullopt;
    }

    // Declared before the client, so it is destroyed after it.
    std::unique_ptr<kvntest::TestDevServer> server;
    std::unique_ptr<kvn::TTechClient> client;
};

TEST_P(DevServerTest, LogsInAndFillsTheStateFromTheDemoWorld) {
    EXPECT_EQ(client->Role(), "admin");
    EXPECT_FALSE(client->GetServerName().empty());
    const auto customers = client->GetCustomers();
    EXPECT_EQ(customers.size(), 5u);
    const auto berger = Target(client->GetTargets(), "Autohaus Berger");
    ASSERT_TRUE(berger);
    EXPECT_EQ(berger->addr, "pbx.berger.demo:80");
    EXPECT_NE(berger->lport, 0);
    EXPECT_NE(berger->pport, 0);
    EXPECT_TRUE(Eventually(
        [&] { return client->Techs() >= 1; }));  // a broadcast made just before the login may still come
}

TEST_P(DevServerTest, TunnelsReachTheDemoPagesDirectlyAndThroughTheProxy) {
    const auto berger = Target(client->GetTargets(), "Autohaus Berger");
    ASSERT_TRUE(berger);
    const std::string direct =
        HttpExchange(berger->lport, "GET / HTTP/1.1\r\nHost: pbx.berger.demo\r\nConnection: close\r\n\r\n");
    EXPECT_NE(direct.find("<title>Autohaus Berger – PBX</title>"), std::string::npos)
        << direct.substr(0, 200);

    // The proxy port takes the host from the absolute URL, so this request reaches the gateway
    // although the port belongs to the PBX target.
    const std::string proxied = HttpExchange(
        berger->pport,
        "GET http://gw.berger.demo/ HTTP/1.1\r\nHost: gw.berger.demo\r\nConnection: close\r\n\r\n");
    EXPECT_NE(proxied.find("<title>Autohaus Berger – Gateway</title>"), std::string::npos)
        << proxied.substr(0, 200);

    // The server counts the tunnel's traffic and shows it in the next state.
    ASSERT_TRUE(Eventually([&] {
        // Each round fetches the list anew, because a target copied earlier would keep its old
        // counters.
        const auto t = Target(client->GetTargets(), "Autohaus Berger");
        return t && t->total >= 1 && t->bin > 0;
    }));
}

TEST_P(DevServerTest, HundredParallelTunnelsMoveTheirBytesIntact) {
    const auto berger = Target(client->GetTargets(), "Autohaus Berger");
    ASSERT_TRUE(berger);
    const uint16_t port = berger->lport;
    // Must equal the number in the request path below, 1048576: the exchange stops reading once
    // the header and this many bytes are there.
    constexpr size_t kBytes = 1 << 20;
    const std::string expected = kvn::dev::DemoBytes(0, kBytes);
    std::atomic<int> intact{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 100; ++i)
        threads.emplace_back([&] {
            const std::string response = HttpExchange(
                port, "GET /bytes/1048576 HTTP/1.1\r\nHost: pbx.berger.demo\r\nConnection: close\r\n\r\n",
                kBytes);
            // Short or altered bodies are simply not counted; the check itself happens on the
            // test's thread after all joins.
            if (Body(response) == expected) ++intact;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(intact.load(), 100);
}

// Pinned while the reader applies the server's states: the tunnel moves along and its old port closes.
TEST_P(DevServerTest, APinnedPortTakesTheTunnelAtOnce) {
    const auto first = Target(client->GetTargets(), "Autohaus Berger");
    ASSERT_TRUE(first);
    uint16_t before = first->lport;
    for (int move = 0; move < 4; ++move) {
        const uint16_t pinned = kvntest::UnusedLocalPort();
        client->PinLocalPort("Autohaus Berger", "PBX", pinned);
        // Read without polling: the new port must already be in the list when PinLocalPort
        // returns.
        const auto berger = Target(client->GetTargets(), "Autohaus Berger");
        ASSERT_TRUE(berger);
        EXPECT_EQ(berger->lport, pinned);
        EXPECT_NE(HttpExchange(pinned, "GET / HTTP/1.1\r\nHost: pbx\r\nConnection: close\r\n\r\n")
                      .find("<title>Autohaus Berger – PBX</title>"),
                  std::string::npos);
        // In the first round this is the port the client chose itself, later the one pinned in the
        // round before.
        EXPECT_FALSE(kvntest::LocalPortAccepts(before));
        before = pinned;
    }
    EXPECT_TRUE(client->PinnedPortsTaken().empty());
}

// Runs every case twice, with the suffix ws for false and wss for true.
INSTANTIATE_TEST_SUITE_P(PlainAndTls, DevServerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "wss" : "ws"; });

}  // namespace
