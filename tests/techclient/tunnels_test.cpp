#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "clientfixture.h"
#include "platform/socket.h"

namespace {

using kvntest::Eventually;
using kvntest::TFakeSession;
using nlohmann::json;

// The lport given here is the server's number for the target. The client listens on a local port
// of its own and sends the server's number back in "open", so a row with 77 leads to "port":77
// whatever the local port is.
json Row(const std::string& customer, const std::string& tname, int lport, int pport = 0) {
    return {{"tid", 1},           {"customer", customer}, {"has", true},    {"tname", tname},
            {"rhost", "pbx.lan"}, {"rport", 443},         {"lport", lport}, {"pport", pport}};
}

// A local TCP client of one of the client's ports.
struct LocalPeer {
    explicit LocalPeer(uint16_t port) : socket(kvn::CreateTcpSocket()) {
        connected = kvn::ConnectIPv4(socket, "127.0.0.1", port);
        // A missing answer then fails the read after 5 seconds and does not hang the test.
        kvn::SetRecvTimeout(socket, 5000);
    }
    // Leaving the scope is how a test lets the browser hang up.
    ~LocalPeer() { kvn::CloseSocket(socket); }
    // Returns exactly n bytes, or an empty string if they do not all arrive.
    std::string Read(size_t n) {
        std::string data(n, '\0');
        return kvn::RecvAll(socket, data.data(), n) ? data : std::string();
    }
    // Blocks until a byte or the end arrives; a byte that does arrive is consumed.
    bool AtEnd() {
        char c;
        return kvn::RecvSome(socket, &c, 1) <= 0;
    }
    kvn::TSocket socket;
    bool connected = false;
};

class TunnelTest : public kvntest::LoggedInTest {};

// One connection from open to close: bytes go up, an answer comes down, and the browser hangs up
// first, which the client must report to the server.
TEST_F(TunnelTest, OpenRelayAndCloseBothWays) {
    std::string openText, closeText, upstream;
    std::atomic<bool> closed{false};
    Start([&](TFakeSession& s) {
        s.Send({{"mt", "state"}, {"rows", {Row("A", "PBX", 77)}}});
        json m;
        if (!s.ReceiveRequest(m)) return;
        openText = s.LastText;
        const int sid = m["sid"];
        // With stream 1 open this goes to 101. If it were delivered anyway, the browser would read
        // it ahead of the HTTP answer.
        s.SendData(sid + 100, "for nobody");  // unknown stream: dropped
        s.Send({{"mt", "opened"}, {"sid", sid}});
        // TCP may split "GET /", so the pieces are collected until all 5 bytes are there.
        std::string text, data;
        int32_t dataSid = 0;
        while (upstream.size() < 5 && s.ReceiveAny(text, dataSid, data)) upstream += data;
        s.SendData(sid, "HTTP/1.1 200 OK");
        if (!s.ReceiveRequest(m)) return;  // the browser hung up
        closeText = s.LastText;
        closed = true;
        s.ClientClosed();
    });
    // Both conditions are needed: the target must be listed and its local port must be open, since
    // 0 means there is none.
    ASSERT_TRUE(
        Eventually([&] { return client->GetTargets().size() == 1 && client->GetTargets()[0].lport; }));
    const uint16_t port = client->GetTargets()[0].lport;
    {
        // The braces matter: the script waits for the "close" that only the destructor at their
        // end brings about.
        LocalPeer browser(port);
        ASSERT_TRUE(browser.connected);
        ASSERT_TRUE(kvn::SendAll(browser.socket, "GET /", 5));
        EXPECT_EQ(browser.Read(15), "HTTP/1.1 200 OK");
    }
    // Disconnecting earlier could end the connection before the close message has gone out.
    ASSERT_TRUE(Eventually([&] { return closed.load(); }));
    client->Disconnect();
    // The strings compared below are filled by the script, so it has to be done first.
    server->Wait();
    EXPECT_EQ(openText, R"({"mt":"open","sid":1,"port":77})");
    EXPECT_EQ(upstream, "GET /");
    EXPECT_EQ(closeText, R"({"mt":"close","sid":1})");
}

// The server refuses the stream instead of confirming it. The browser's connection must end, and
// the client must not answer with a close for a stream the server has already given up.
TEST_F(TunnelTest, ServerCloseBeforeOpenedEndsWithoutAClose) {
    std::atomic<bool> sawClose{false};
    Start([&](TFakeSession& s) {
        s.Send({{"mt", "state"}, {"rows", {Row("A", "PBX", 77)}}});
        json m;
        if (!s.ReceiveRequest(m)) return;
        s.Send({{"mt", "close"}, {"sid", m["sid"]}});
        // Keeps reading until the connection ends, so a close sent at any time before that is
        // noticed.
        while (s.ReceiveRequest(m))
            if (m["mt"] == "close") sawClose = true;
    });
    ASSERT_TRUE(
        Eventually([&] { return client->GetTargets().size() == 1 && client->GetTargets()[0].lport; }));
    LocalPeer browser(client->GetTargets()[0].lport);
    ASSERT_TRUE(browser.connected);
    EXPECT_TRUE(browser.AtEnd());
    // Gives a wrongly sent close time to arrive; right after the browser's end it might still be
    // on its way.
    usleep(200000);
    client->Disconnect();
    server->Wait();
    EXPECT_FALSE(sawClose);
}

// A server that never sends "opened" must not block the stream for good: the client holds the data
// back for a limited time and then relays it.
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
    ASSERT_TRUE(
        Eventually([&] { return client->GetTargets().size() == 1 && client->GetTargets()[0].lport; }));
    LocalPeer browser(client->GetTargets()[0].lport);
    // Sent at once, so the bytes reach the client while it is still waiting for "opened".
    kvn::SendAll(browser.socket, "ping", 4);
    ASSERT_TRUE(Eventually([&] { return relayed.load(); }));
    client->Disconnect();
    server->Wait();
    EXPECT_EQ(upstream, "ping");
}

// A forward belongs to customer and target, not to the server's number. When PBX changes from 77
// to 99 its local port must stay, while the port of the target that is gone must close.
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
    // The key is built from the same customer, name and address as the row had, so a result of 0
    // means that the forward is gone and not that the key differs.
    kvn::TTargetInfo printer;
    printer.customer = "A";
    printer.tname = "Drucker";
    printer.addr = "pbx.lan:443";
    EXPECT_EQ(client->FindLocalPort(kvn::TTechClient::TargetKey(printer)), 0);
    // The printer's port is closed again, just after the list without it shows.
    EXPECT_TRUE(Eventually([&] { return !LocalPeer(first[1].lport).connected; }));
}

TEST(Tunnels, TakenPortsAreSkippedAndPortsComeBackAfterAReconnect) {
    // Above the range Linux gives outgoing connections (32768-60999 by default): any connection of
    // another program could take a port in it, and this test expects exact port numbers.
    const uint16_t base = static_cast<uint16_t>(61000 + (getpid() % 200) * 20);
    // With the first two ports occupied, the client has to begin at base + 2.
    kvn::TSocket taken1 = kvn::OpenListener("127.0.0.1", base);
    kvn::TSocket taken2 = kvn::OpenListener("127.0.0.1", base + 1);
    ASSERT_NE(taken1, kvn::kNoSocket);
    ASSERT_NE(taken2, kvn::kNoSocket);

    kvn::TTechClient client(base, kvntest::ShortTimeouts());
    // The client lives across both rounds while the server is new each time, so equal ports in
    // round 1 come from the client's memory.
    for (int round = 0; round < 2; ++round) {
        kvntest::TFakeServer server([&](TFakeSession& s) {
            json m;
            // Without the fixture the script has to play the login itself: greeting first, then
            // the login request, then its answer.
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
            // base is free by now and a fresh search would start there; the remembered ports must
            // be taken instead.
            EXPECT_EQ(targets[0].lport, base + 2);
            EXPECT_EQ(targets[1].lport, base + 3);
        }
        client.Disconnect();
        server.Wait();
    }
    kvn::CloseSocket(taken2);
}

// States every few seconds mostly repeat the lists: such a state leaves the views' key and the
// forwards alone, while a key that got no port is tried again with the very same state.
TEST(Tunnels, ARepeatedStateChangesNothingButAKeyLeftWithoutAPortIsTriedAgain) {
    const uint16_t base = static_cast<uint16_t>(61000 + (getpid() % 200) * 20);
    kvn::TTechClient client(base);
    kvn::TSocket other = kvn::OpenListener("127.0.0.1", base + 10);  // another program's port
    ASSERT_NE(other, kvn::kNoSocket);
    client.PinLocalPort("B", "PBX", base + 10);
    json state = {{"mt", "state"}, {"rows", {Row("A", "PBX", 77), Row("B", "PBX", 78)}}};
    kvn::TTargetInfo a, b;
    a.customer = "A";
    b.customer = "B";
    a.tname = b.tname = "PBX";
    a.addr = b.addr = "pbx.lan:443";
    const std::string keyA = kvn::TTechClient::TargetKey(a), keyB = kvn::TTechClient::TargetKey(b);

    client.Dispatch(state.dump());
    const uint16_t portA = client.FindLocalPort(keyA);
    EXPECT_NE(portA, 0);
    EXPECT_EQ(client.FindLocalPort(keyB), 0);  // pinned to a taken port: never moved elsewhere
    kvn::CloseSocket(other);
    client.Dispatch(state.dump());
    EXPECT_EQ(client.FindLocalPort(keyB), base + 10);

    const kvn::TTechListsKey settled = client.ListsKey();
    client.Dispatch(state.dump());
    EXPECT_EQ(client.ListsKey(), settled);
    EXPECT_EQ(client.FindLocalPort(keyA), portA);
    state["rows"][0]["bin"] = 4096;  // a counter moved: the views redo the row, the ports stay
    client.Dispatch(state.dump());
    EXPECT_NE(client.ListsKey(), settled);
    EXPECT_EQ(client.FindLocalPort(keyA), portA);
    EXPECT_EQ(client.FindLocalPort(keyB), base + 10);
    // A pin moves a forward although the next state repeats the last one.
    client.PinLocalPort("A", "PBX", base + 11);
    client.Dispatch(state.dump());
    EXPECT_EQ(client.FindLocalPort(keyA), base + 11);
}

// A shell, run through prefix (e.g. as another user), connects to 127.0.0.1:port and holds the
// connection until the other end closes it or 10 s pass; true when it was closed on it.
bool ShellConnectionIsClosed(const std::string& prefix, uint16_t port) {
    // /dev/tcp is a feature of bash, so a plain sh would not do. read returns 1 at the end of
    // input and more than 128 on a timeout, which is how the test of $? tells a closed connection
    // from one still held. If connecting fails, nothing is printed.
    const std::string command = prefix + " bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) +
                                " && if read -t 10 -n 1 <&3 || [ $? -le 128 ]; then echo closed; fi'";
    FILE* shell = popen(command.c_str(), "r");
    if (shell == nullptr) return false;
    char line[32] = {};
    // No output makes fgets return null, which counts as not closed.
    const bool closed = fgets(line, sizeof line, shell) != nullptr && std::string(line) == "closed\n";
    pclose(shell);
    return closed;
}

// The local ports relay into customers' networks: a program of another local account is turned
// away with a log line, the technician's own programs are served.
TEST_F(TunnelTest, ConnectionsOfOtherLocalUsersAreRefused) {
    // Only root can start a program as another user, so elsewhere the test is skipped and not
    // failed.
    if (geteuid() != 0 || getpwnam("nobody") == nullptr || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root, the user nobody and setpriv";
    std::atomic<int> opens{0};
    Start([&](TFakeSession& s) {
        s.Send({{"mt", "state"}, {"rows", {Row("A", "PBX", 77)}}});
        json m;
        while (s.ReceiveRequest(m))
            if (m["mt"] == "open") ++opens;
    });
    ASSERT_TRUE(
        Eventually([&] { return client->GetTargets().size() == 1 && client->GetTargets()[0].lport; }));
    const uint16_t port = client->GetTargets()[0].lport;
    // The shell has come back only after its connection was closed, so the log line is looked for
    // after the refusal.
    EXPECT_TRUE(ShellConnectionIsClosed("setpriv --reuid=nobody --regid=nogroup --clear-groups", port));
    std::vector<std::string> log;
    client->TakeLog(log);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(
        log[0].find("Lokale Verbindung eines anderen Benutzers abgewiesen, Port " + std::to_string(port)),
        std::string::npos);
    // The refusal must happen before the server hears of the connection.
    EXPECT_EQ(opens.load(), 0);
    // The counterpart: the same port still serves the test's own user, so the port was not simply
    // dead.
    LocalPeer own(port);
    EXPECT_TRUE(Eventually([&] { return opens == 1; }));
}

// The iterator's own open directory is counted too, but in each call alike, so differences between
// two calls are exact.
size_t OpenDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Round and index both go into the customer, as in "K1-17", so no key repeats between rounds; a
// count of 0 gives a state without targets.
json DistinctTargets(int count, int round) {
    json rows = json::array();
    for (int i = 0; i < count; ++i)
        rows.push_back(Row("K" + std::to_string(round) + "-" + std::to_string(i), "PBX", 77));
    return {{"mt", "state"}, {"rows", rows}};
}

// A server that sends ever more and ever new targets: local ports stay within their range and
// the descriptor reserve, and they cost no threads.
TEST(Tunnels, ManyAndChangingTargetsStayWithinTheirBounds) {
    const uint16_t base = static_cast<uint16_t>(50000 + (getpid() % 100) * 50);
    kvn::TTechClient client(base);
    const size_t threadsBefore = std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
    const size_t descriptorsBefore = OpenDescriptors();
    const auto noFreePortLines = [&client] {
        std::vector<std::string> log;
        client.TakeLog(log);
        return std::count_if(log.begin(), log.end(), [](const std::string& line) {
            return line.find("Kein freier lokaler Port") != std::string::npos;
        });
    };
    for (int round = 0; round < 3; ++round) {  // each round 5,000 new keys
        client.Dispatch(DistinctTargets(5000, round).dump());
        EXPECT_LE(OpenDescriptors(), descriptorsBefore + 2 * 2000) << round;  // at most the port range
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}), threadsBefore);
        // The full range is told once, not with every state that finds it still full.
        EXPECT_TRUE(client.LocalPortsExhausted());
        EXPECT_EQ(noFreePortLines(), round == 0 ? 1 : 0) << round;
    }
    client.Dispatch(DistinctTargets(0, 0).dump());
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
    EXPECT_FALSE(client.LocalPortsExhausted());
    client.Dispatch(DistinctTargets(2500, 5).dump());  // full once more: told again
    EXPECT_EQ(noFreePortLines(), 1);
    // Full with our own forwards, the same rows make no new pass: the views' key stays. (Only
    // when no other program holds a port of the range: then each state tries that port again.)
    int forwarded = 0;
    for (int i = 0; i < 2500; ++i) {
        kvn::TTargetInfo t;
        t.customer = "K5-" + std::to_string(i);
        t.tname = "PBX";
        t.addr = "pbx.lan:443";
        forwarded += client.FindLocalPort(kvn::TTechClient::TargetKey(t)) != 0;
    }
    if (forwarded == 2000) {
        const kvn::TTechListsKey full = client.ListsKey();
        client.Dispatch(DistinctTargets(2500, 5).dump());
        EXPECT_EQ(client.ListsKey(), full);
    }
    client.Dispatch(DistinctTargets(0, 0).dump());

    // Near the process's limit of open files no further port is opened, with a log line.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit lowered = limit;
    lowered.rlim_cur = descriptorsBefore + 400;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    client.Dispatch(DistinctTargets(1000, 9).dump());
    const size_t open = OpenDescriptors();
    setrlimit(RLIMIT_NOFILE, &limit);
    EXPECT_GT(open, descriptorsBefore);
    EXPECT_LE(open, lowered.rlim_cur - 256 + 2);
    std::vector<std::string> log;
    client.TakeLog(log);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("Zu wenige freie Dateideskriptoren"), std::string::npos);
    // With descriptors to spare again, the very same state opens the rest.
    client.Dispatch(DistinctTargets(1000, 9).dump());
    EXPECT_GT(OpenDescriptors(), open);
}

}  // namespace
