// Faults around the tunnels, each against a real kvn-devserver program (plain and TLS): the client
// ends with its message, does not crash, and leaves no thread or file descriptor behind.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "localhttp.h"
#include "support/devserverprocess.h"
#include "support/tempdir.h"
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
    // A fresh server and client, logged in; what this process holds is noted before the login.
    void Begin() {
        client.reset();
        server.reset();
        server = std::make_unique<kvntest::DevServerProcess>(
            KVN_DEVSERVER_EXE, data.path() + "/" + std::to_string(++servers), GetParam() ? "--tls" : "");
        ASSERT_NE(server->Control(R"({"cmd":"account","user":"anna","pass":"Passwort-1","role":"admin"})")
                      .find("true"),
                  std::string::npos);
        client = std::make_unique<kvn::TTechClient>(
            static_cast<uint16_t>(23000 + (getpid() % 300) * 60 + GetParam() * 30), timeouts);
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
    // The server's own count of open tunnels, asked through its control port: the client's copy in
    // the states comes through the reader, which a local program that stops reading holds up.
    int64_t ServerTunnels() const {
        const auto status = nlohmann::json::parse(server->Control(R"({"cmd":"status"})"), nullptr, false);
        const auto tunnels = status.find("tunnels");
        return tunnels != status.end() && tunnels->is_number_integer() ? tunnels->get<int64_t>() : -1;
    }
    // After Disconnect the client holds what it held before its first Connect.
    void ExpectNothingLeftOver() {
        client->Disconnect();
        EXPECT_TRUE(Eventually([&] {
            const Resources now;
            return now.threads <= before.threads && now.fds <= before.fds;
        })) << "threads "
            << Resources().threads << " (before " << before.threads << "), descriptors " << Resources().fds
            << " (before " << before.fds << ")";
    }

    kvn::TTechTimeouts timeouts;
    kvntest::TempDir data;
    int servers = 0;
    std::unique_ptr<kvntest::DevServerProcess> server;
    std::unique_ptr<kvn::TTechClient> client;
    Resources before;
};

TEST_P(TunnelFaultTest, TheServerGoingAwayEndsTheConnectionWithItsReason) {
    struct Case {
        const char* name;
        std::function<void(kvntest::DevServerProcess&)> fault;
    };
    const Case cases[] = {
        {"connections dropped", [](kvntest::DevServerProcess& s) { s.Control(R"({"cmd":"drop"})"); }},
        {"server killed", [](kvntest::DevServerProcess& s) { s.Kill(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases) Begin();
        {
            // A download the server cuts short, and an upload it stops taking.
            LocalHttp download(PbxPort(), BytesRequest(1024 * kMiB));
            std::atomic<size_t> downloaded{0};
            std::thread downloader([&] { downloaded = download.DrainToEnd(); });
            LocalHttp upload(
                PbxPort(),
                "POST /upload HTTP/1.1\r\nHost: pbx.berger.demo\r\nContent-Length: 68719476736\r\n\r\n");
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

// A local program that stops reading after the first bytes, then resets its connection. Its
// connection is neither cut for stalling nor for overflowing here, so the reset is what ends it.
class LocalResetTest : public TunnelFaultTest {
  protected:
    void SetUp() override {
        timeouts.LocalSendTimeoutMs = 600000;
        timeouts.LocalProgressMs = timeouts.LocalRoomWaitMs = 600000;
        Begin();
    }
};

TEST_P(LocalResetTest, ALocalResetEndsOnlyItsOwnConnection) {
    {
        LocalHttp download(PbxPort(), BytesRequest(256 * kMiB));
        char first[4096];
        ASSERT_GT(kvn::RecvSome(download.Socket(), first, sizeof first), 0);
        ASSERT_TRUE(Eventually([&] { return client->TunnelConnCount() == 1 && ServerTunnels() == 1; }));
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
        const bool moving =
            Eventually([&] { return client->TunnelConnCount() >= 25 && received > 100 * kMiB; });
        client->Disconnect();  // from the test's thread, as the window's would
        EXPECT_TRUE(moving) << client->TunnelConnCount() << " " << received << " " << ServerTunnels();
        EXPECT_EQ(client->TunnelConnCount(), 0u);
        for (auto& r : readers) r.join();  // every local connection has ended
        EXPECT_LT(received.load(), 50 * 256 * kMiB);
    }
    ExpectNothingLeftOver();
}

// A local program that takes a few bytes a second from a large download. Every received byte the
// local socket does not take at once makes the reader wait, and that wait has no limit here: the
// reader waits for as long as the connection to the local program lasts.
class SlowLocalPeerTest : public TunnelFaultTest {
  protected:
    void SetUp() override {
        timeouts.ConnPendingBytes = 1;
        timeouts.LocalSendTimeoutMs = 24 * 3600 * 1000;
        timeouts.LocalProgressMs = timeouts.LocalRoomWaitMs = 24 * 3600 * 1000;
        timeouts.SilenceMs = 1000;  // the only way to notice the server's end while the reader waits
        Begin();
    }
};

TEST_P(SlowLocalPeerTest, LogoutAndALostServerEndTheLocalConnectionsAndTheReader) {
    struct Case {
        const char* name;
        std::function<void()> before;  // what happens before the client disconnects
    };
    const Case cases[] = {
        {"logout", [] {}},
        {"server gone",
         [&] {
             server->Kill();
             EXPECT_TRUE(Eventually([&] {
                 client->Poll();  // the window's keep-alive tick
                 return !client->LoggedIn();
             }));
             // Mostly the reader still waits for the program and the silence tells; when the server
             // had nothing more in flight, the reader itself sees the connection end.
             const std::string reason = client->LostReason();
             EXPECT_TRUE(reason == "Der Server antwortet nicht mehr." ||
                         reason == "Die Verbindung zum Server wurde getrennt.")
                 << reason;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases) Begin();
        {
            LocalHttp download(PbxPort(), BytesRequest(1024 * kMiB));
            std::atomic<bool> slow{true};
            int64_t last = 0;  // what the last read gave once the program reads at full speed
            std::thread program([&] {
                char buffer[65536];
                while (slow && kvn::RecvSome(download.Socket(), buffer, 16) > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                while ((last = kvn::RecvSome(download.Socket(), buffer, sizeof buffer)) > 0) {
                }
            });
            // Bytes wait for the program: the reader waits with the next ones.
            EXPECT_TRUE(Eventually([&] { return client->TunnelBytesWaiting() > 0; }));
            c.before();
            client->Disconnect();
            EXPECT_EQ(client->TunnelConnCount(), 0u);
            slow = false;
            program.join();
            EXPECT_EQ(last, 0) << "the local connection ended in order";
        }
        ExpectNothingLeftOver();
    }
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, LocalResetTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "wss" : "ws"; });
INSTANTIATE_TEST_SUITE_P(PlainAndTls, SlowLocalPeerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "wss" : "ws"; });

INSTANTIATE_TEST_SUITE_P(PlainAndTls, TunnelFaultTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "wss" : "ws"; });

}  // namespace
