// A local program that stops reading must hold up only its own tunnel connection: the others, the
// keep-alive and the requests go on, and it is shut down after the stall limit or when its bound of
// waiting bytes overflows. Real kvn-devserver, real sockets, plain and TLS.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "devserver/core/session.h"
#include "devserver/demo/demoweb.h"
#include "localhttp.h"
#include "support/devserver.h"
#include "techclient/techclient.h"

namespace {

using kvntest::Body;
using kvntest::BytesRequest;
using kvntest::Eventually;
using kvntest::LocalHttp;

constexpr size_t kMiB = 1024 * 1024;

class TunnelIsolationTest : public ::testing::TestWithParam<bool> {
  protected:
    void LogIn(const kvn::TTechTimeouts& timeouts) {
        server = std::make_unique<kvntest::TestDevServer>("", GetParam());
        server->Account("anna", "Passwort-1");
        client = std::make_unique<kvn::TTechClient>(
            static_cast<uint16_t>(21000 + (getpid() % 300) * 60 + GetParam() * 30), timeouts);
        std::string key, error;
        ASSERT_TRUE(client->Connect(server->Url(), key, error)) << error;
        ASSERT_TRUE(client->Login("anna", "Passwort-1", error)) << error;
        ASSERT_TRUE(Eventually([&] { return PbxPort() != 0; }));
    }
    void TearDown() override {
        if (client) client->Disconnect();
    }
    uint16_t PbxPort() const {
        for (const auto& t : client->GetTargets())
            if (t.customer == "Autohaus Berger" && t.has && t.tname == "PBX") return t.lport;
        return 0;
    }
    size_t ServerTunnels() {
        size_t count = 0;
        for (const auto& session : server->Server().Sessions()) count += session->Tunnels().Count();
        return count;
    }
    // A request that the server answers with a "result": the control path is alive.
    bool ServerAnswers() {
        client->DenyPairing(987654);
        bool ok = true;
        std::string text;
        return client->WaitResult(ok, text, 10000);
    }

    std::unique_ptr<kvntest::TestDevServer> server;
    std::unique_ptr<kvn::TTechClient> client;
};

TEST_P(TunnelIsolationTest, AStalledReaderHoldsUpNothingElseAndLosesNothingWhenItResumes) {
    kvn::TTechTimeouts timeouts;
    timeouts.LocalSendTimeoutMs = 600000;  // stays stalled for the whole test
    LogIn(timeouts);
    constexpr size_t kStalledBytes = 12 * kMiB;  // well beyond the socket buffers, within the bound
    LocalHttp stalled(PbxPort(), BytesRequest(kStalledBytes));
    ASSERT_TRUE(stalled.Sent());
    ASSERT_TRUE(Eventually([&] { return client->TunnelConnCount() == 1; }));

    constexpr size_t kBytes = 64 * kMiB;
    const std::string body = Body(LocalHttp(PbxPort(), BytesRequest(kBytes)).Response(kBytes));
    EXPECT_EQ(body.size(), kBytes) << "the download beside the stalled one";
    EXPECT_TRUE(body == kvn::dev::DemoBytes(0, kBytes));
    EXPECT_TRUE(ServerAnswers());
    client->Poll();
    EXPECT_TRUE(client->LoggedIn());
    EXPECT_EQ(client->TunnelConnCount(), 1u) << "the stalled connection is still there";

    EXPECT_TRUE(Body(stalled.Response(kStalledBytes)) == kvn::dev::DemoBytes(0, kStalledBytes));
}

// Each way a stalled peer ends: the stall limit, or its bound of waiting bytes. Its connection is
// shut down and the server is told, while a download beside it still works.
TEST_P(TunnelIsolationTest, AStalledReaderIsShutDownAndTheServerTold) {
    struct Case {
        const char* name;
        uint32_t stallMs;
        size_t connBound;
        size_t totalBound;
        size_t bytes;
    };
    const Case cases[] = {
        {"stall limit", 1500, 16 * kMiB, 256 * kMiB, 12 * kMiB},
        {"connection bound", 600000, 1 * kMiB, 256 * kMiB, 32 * kMiB},
        {"total bound", 600000, 16 * kMiB, 2 * kMiB, 32 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvn::TTechTimeouts timeouts;
        timeouts.LocalSendTimeoutMs = c.stallMs;
        timeouts.ConnPendingBytes = c.connBound;
        timeouts.TotalPendingBytes = c.totalBound;
        LogIn(timeouts);
        LocalHttp stalled(PbxPort(), BytesRequest(c.bytes));
        ASSERT_TRUE(stalled.Sent());
        // The first bytes show the tunnel open on both sides; a wait for both counts to read 1
        // could miss a tunnel that the stall limit ends first.
        char first[4096];
        const int64_t firstBytes = kvn::RecvSome(stalled.Socket(), first, sizeof first);
        ASSERT_GT(firstBytes, 0);
        EXPECT_TRUE(
            Eventually([&] { return client->TunnelConnCount() == 0 && ServerTunnels() == 0; }, 20000));
        EXPECT_LT(static_cast<size_t>(firstBytes) + stalled.DrainToEnd(), c.bytes) << "cut short";
        const std::string page = kvntest::HttpExchange(PbxPort(), BytesRequest(kMiB), kMiB);
        EXPECT_TRUE(Body(page) == kvn::dev::DemoBytes(0, kMiB));
        client->Disconnect();
    }
}

// Load: 200 local connections at once, each fetching 4 MiB over wss, every byte compared as it
// arrives. Prints the process's peak memory (client and server together).
TEST(TunnelLoad, TwoHundredConnectionsOverTlsMoveTheirBytesIntact) {
    kvntest::TestDevServer server("", true);
    server.Account("anna", "Passwort-1");
    kvn::TTechClient client(static_cast<uint16_t>(25000 + (getpid() % 300) * 60));
    std::string key, error;
    ASSERT_TRUE(client.Connect(server.Url(), key, error)) << error;
    ASSERT_TRUE(client.Login("anna", "Passwort-1", error)) << error;
    uint16_t port = 0;
    ASSERT_TRUE(Eventually([&] {
        for (const auto& t : client.GetTargets())
            if (t.customer == "Autohaus Berger" && t.has && t.tname == "PBX") port = t.lport;
        return port != 0;
    }));
    constexpr size_t kBytes = 4 * kMiB;
    const std::string expected = kvn::dev::DemoBytes(0, kBytes);
    std::atomic<int> intact{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 200; ++i)
        threads.emplace_back([&] {
            LocalHttp download(port, BytesRequest(kBytes));
            const std::string head = download.Response(1);  // the header and at least one byte behind it
            const size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) return;
            size_t at = head.size() - end - 4;
            bool same = expected.compare(0, at, head, end + 4) == 0;
            char buffer[65536];
            for (int64_t n;
                 same && at < kBytes && (n = kvn::RecvSome(download.Socket(), buffer, sizeof buffer)) > 0;) {
                same = at + static_cast<size_t>(n) <= kBytes &&
                       expected.compare(at, static_cast<size_t>(n), buffer, static_cast<size_t>(n)) == 0;
                at += static_cast<size_t>(n);
            }
            if (same && at == kBytes) ++intact;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(intact.load(), 200);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            std::cout << "peak memory of client and server: " << line.substr(6) << "\n";
    client.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, TunnelIsolationTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "wss" : "ws"; });

}  // namespace
