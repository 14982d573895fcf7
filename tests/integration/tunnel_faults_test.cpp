// Faults around the tunnels, each against a real kvn-devserver (plain and TLS): the client ends
// with its message, does not crash, and leaves no thread or file descriptor behind.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "devserver/core/session.h"
#include "localhttp.h"
#include "support/devserver.h"
#include "techclient/techclient.h"

namespace {

using kvntest::BytesRequest;
using kvntest::Eventually;
using kvntest::LocalHttp;

constexpr size_t kMiB = 1024 * 1024;

size_t Entries(const char* folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

struct Resources {
    size_t threads = Entries("/proc/self/task");
    size_t fds = Entries("/proc/self/fd");
};

// Closing the socket then sends a reset instead of an orderly end.
void ResetOnClose(kvn::TSocket socket) {
    const linger hard{1, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

class TunnelFaultTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { Begin(); }
    // A fresh server and client, logged in. What the process holds is noted after a first session
    // that used the tunnel, so the demo services the server starts on demand are running by then.
    void Begin() {
        client.reset();
        server = std::make_unique<kvntest::TestDevServer>("", GetParam());
        server->Account("anna", "Passwort-1");
        client = std::make_unique<kvn::TTechClient>(static_cast<uint16_t>(23000 + (getpid() % 300) * 60 + GetParam() * 30));
        LogIn();
        kvntest::HttpExchange(PbxPort(), BytesRequest(1024), 1024);
        client->Disconnect();
        ASSERT_TRUE(Eventually([&] { return server->Server().Sessions().empty(); }));
        before = Resources();
        LogIn();
    }
    void LogIn() {
        std::string key, error;
        ASSERT_TRUE(client->Connect(server->Url(), key, error)) << error;
        ASSERT_TRUE(client->Login("anna", "Passwort-1", error)) << error;
        ASSERT_TRUE(Eventually([&] { return PbxPort() != 0; }));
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
    // After Disconnect the client holds what it held before its first Connect.
    void ExpectNothingLeftOver() {
        client->Disconnect();
        EXPECT_TRUE(Eventually([&] {
            const Resources now;
            return now.threads <= before.threads && now.fds <= before.fds;
        })) << "threads " << Resources().threads << " (before " << before.threads << "), descriptors "
            << Resources().fds << " (before " << before.fds << ")";
    }

    std::unique_ptr<kvntest::TestDevServer> server;
    std::unique_ptr<kvn::TTechClient> client;
    Resources before;
};

TEST_P(TunnelFaultTest, TheServerGoingAwayEndsTheConnectionWithItsReason) {
    struct Case {
        const char* name;
        std::function<void(kvntest::TestDevServer&)> fault;
    };
    const Case cases[] = {
        {"connections dropped", [](kvntest::TestDevServer& s) { s.Control({{"cmd", "drop"}}); }},
        {"server stopped", [](kvntest::TestDevServer& s) { s.Server().Stop(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases) Begin();
        {
            // A download the server cuts short, and an upload it stops taking.
            LocalHttp download(PbxPort(), BytesRequest(1024 * kMiB));
            std::atomic<size_t> downloaded{0};
            std::thread downloader([&] { downloaded = download.DrainToEnd(); });
            LocalHttp upload(PbxPort(), "POST / HTTP/1.1\r\nHost: pbx.berger.demo\r\nContent-Length: 1000000000\r\n\r\n");
            std::atomic<bool> uploading{true};
            std::thread uploader([&] {
                const std::string chunk(64 * 1024, 'u');
                while (uploading && kvn::SendAll(upload.Socket(), chunk.data(), chunk.size())) {
                }
            });
            const bool moving = Eventually([&] { return client->TunnelConnCount() == 2; });
            c.fault(*server);
            EXPECT_TRUE(moving);
            EXPECT_TRUE(Eventually([&] { return !client->LoggedIn(); }));
            EXPECT_EQ(client->LostReason(), "Die Verbindung zum Server wurde getrennt.");
            downloader.join();  // ends with the tunnel
            EXPECT_LT(downloaded.load(), 1024 * kMiB);
            uploading = false;
            kvn::ShutdownSocket(upload.Socket());
            uploader.join();
        }
        ExpectNothingLeftOver();
    }
}

TEST_P(TunnelFaultTest, ALocalResetEndsOnlyItsOwnConnection) {
    {
        LocalHttp download(PbxPort(), BytesRequest(256 * kMiB));
        char first[4096];
        ASSERT_GT(kvn::RecvSome(download.Socket(), first, sizeof first), 0);
        ResetOnClose(download.Socket());
    }
    EXPECT_TRUE(Eventually([&] { return client->TunnelConnCount() == 0 && ServerTunnels() == 0; }));
    EXPECT_TRUE(client->LoggedIn());
    const std::string page = kvntest::HttpExchange(PbxPort(), BytesRequest(kMiB), kMiB);
    EXPECT_EQ(kvntest::Body(page).size(), kMiB);
    ExpectNothingLeftOver();
}

TEST_P(TunnelFaultTest, DisconnectWhileFiftyTunnelsMoveData) {
    {
        std::vector<std::unique_ptr<LocalHttp>> downloads;
        for (int i = 0; i < 50; ++i)
            downloads.push_back(std::make_unique<LocalHttp>(PbxPort(), BytesRequest(256 * kMiB)));
        std::atomic<size_t> received{0};
        std::vector<std::thread> readers;
        for (auto& d : downloads)
            readers.emplace_back([&received, socket = d->Socket()] {
                char buffer[65536];
                for (int64_t n; (n = kvn::RecvSome(socket, buffer, sizeof buffer)) > 0;)
                    received += static_cast<size_t>(n);
            });
        const bool moving = Eventually([&] { return client->TunnelConnCount() == 50 && received > 100 * kMiB; });
        client->Disconnect();  // from the test's thread, as the window's would
        EXPECT_TRUE(moving) << client->TunnelConnCount() << " " << received << " " << ServerTunnels();
        EXPECT_EQ(client->TunnelConnCount(), 0u);
        for (auto& r : readers) r.join();  // every local connection has ended
        EXPECT_LT(received.load(), 50 * 256 * kMiB);
    }
    ExpectNothingLeftOver();
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, TunnelFaultTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "wss" : "ws"; });

}  // namespace
