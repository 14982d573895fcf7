// kvn-devserver as a program: its command line, its output, and the project's own protocol client
// logging in to it, seeing the demo customers and fetching a demo page through a tunnel.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include "kvncryptb/securechannel.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "support/devserverprocess.h"
#include "support/tempdir.h"
#include "techclient/techclient.h"

namespace {

// Runs a command and gives its output and exit code.
int RunCommand(const std::string& command, std::string& output) {
    // popen hands over standard output alone, so 2>&1 folds the error stream in; the checks below
    // then see a message whichever stream it went to.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    // Text is appended, so what the caller's string already holds stays in front. fread gives 0 at
    // the end of the output and on a read error alike.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    int status = pclose(pipe);
    // A program ended by a signal has no exit code. It gives -1 and so can't be mistaken for the 0
    // or 2 the tests wait for.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sends a request to a local port and reads until the other side closes.
std::string HttpThrough(uint16_t port, const std::string& request) {
    kvn::TSocket s = kvn::CreateTcpSocket();
    std::string reply;
    if (kvn::ConnectIPv4(s, "127.0.0.1", port) && kvn::SendAll(s, request.data(), request.size())) {
        // The loop below ends when the other side closes. The receive timeout ends it too if the
        // connection stays open but nothing more comes.
        kvn::SetRecvTimeout(s, 10000);
        char buffer[16384];
        for (int64_t n; (n = kvn::RecvSome(s, buffer, sizeof buffer)) > 0;)
            reply.append(buffer, static_cast<size_t>(n));
    }
    kvn::CloseSocket(s);
    return reply;
}

// Tries 500 times with 10 ms between tries, so it gives up after about 5 s plus the time the
// condition itself takes.
bool Eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(DevServerProgram, HelpSaysWhatItIsAndListsEveryOption) {
    std::string output;
    EXPECT_EQ(RunCommand(std::string(KVN_DEVSERVER_EXE) + " --help", output), 0);
    EXPECT_NE(output.find("development stand-in"), std::string::npos);
    for (const char* option :
         {"--listen", "--port", "--data", "--tls", "--cert", "--key", "--scenario", "--help",
          "--control-port", "--pbkdf2-iterations", "--stats-interval-ms", "--proxy-step-ms",
          "--emulate-version", "lan-direct", "proxy-unsupported", "proxy-fail"})
        EXPECT_NE(output.find(option), std::string::npos) << option;
}

TEST(DevServerProgram, RefusesUnusableOptions) {
    for (const char* args :
         {"--bogus", "--port 70000", "--port", "--cert a.pem --key b.pem", "--proxy-step-ms 0",
          "--stats-interval-ms x", "--emulate-version 2.1", "--emulate-version 2.x.0"}) {
        std::string output;
        EXPECT_EQ(RunCommand(std::string(KVN_DEVSERVER_EXE) + " " + args, output), 2) << args;
        EXPECT_TRUE(output.starts_with("kvn-devserver: ")) << output;
    }
}

TEST(DevServerProgram, TheProtocolClientSetsUpLogsInAndFetchesADemoPageThroughATunnel) {
    kvntest::TempDir dir;
    kvntest::DevServerProcess process(KVN_DEVSERVER_EXE, dir.path() + "/data");
    std::string first = process.FirstLine();
    ASSERT_TRUE(first.starts_with("listening ws://127.0.0.1:")) << first;
    std::string url = first.substr(10), code = process.Value("setup code").substr(0, 9);

    // % and * bind equally and run from left to right: process id 1234 gives 34, then 1360, then
    // 42360. The highest value is 44960, and neighbouring ids lie 40 apart.
    kvn::TTechClient client(static_cast<uint16_t>(41000 + getpid() % 100 * 40));
    std::string key, error;
    ASSERT_TRUE(client.Connect(url, key, error)) << error;
    // The key comes from the connection and the fingerprint from the program's output, so this
    // ties the two together.
    EXPECT_EQ(kvn::ServerFingerprint(key), process.Value("fingerprint"));
    ASSERT_TRUE(client.NeedsSetup());
    ASSERT_TRUE(client.Setup(code, "chef", "Passwort1", error)) << error;
    EXPECT_EQ(client.Role(), "admin");

    kvn::TTargetInfo pbx;
    // The targets arrive some time after the login. pbx is assigned only when both of its ports
    // are set, so lport alone tells afterwards that the row was found.
    ASSERT_TRUE(Eventually([&] {
        for (const kvn::TTargetInfo& t : client.GetTargets())
            if (t.customer == "Autohaus Berger" && t.tname == "PBX" && t.lport != 0 && t.pport != 0) pbx = t;
        return pbx.lport != 0;
    }));
    EXPECT_EQ(client.GetCustomers().size(), 5u);
    EXPECT_EQ(client.GetPairs().size(), 1u);

    std::string direct =
        HttpThrough(pbx.lport, "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    EXPECT_NE(direct.find("<title>Autohaus Berger – PBX</title>"), std::string::npos) << direct;
    // The browser's way: the customer's proxy port with the target's demo host name.
    std::string proxied = HttpThrough(
        pbx.pport, "GET http://" + pbx.rhost + "/bytes/50000 HTTP/1.1\r\nHost: " + pbx.rhost + "\r\n\r\n");
    EXPECT_TRUE(proxied.starts_with("HTTP/1.1 200 OK")) << proxied.substr(0, 200);
    // Counts the body: everything after the blank line, whose "\r\n\r\n" takes 4 bytes. With the
    // blank line at offset 100 and 50104 bytes in all, 50000 remain.
    EXPECT_EQ(proxied.size() - proxied.find("\r\n\r\n") - 4, 50000u);
    client.Disconnect();
}

}  // namespace
