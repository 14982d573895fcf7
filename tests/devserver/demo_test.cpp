/*
 * Runs the demo web server and the demo proxy on local ports and compares their raw replies.
 * Exchange sends a whole text at once and gathers what comes back, so one call can carry several
 * requests. The proxy tests build on the web fixture: the proxy asks a lookup function for the
 * host and forwards to the web server's port, so a request passes through both. The last test
 * calls the proxy's parsing helpers directly, without sockets.
 */
#include <gtest/gtest.h>

#include "devserver/demo/demoproxy.h"
#include "devserver/demo/demoweb.h"
#include "platform/socket.h"

namespace {

using namespace kvn::dev;

// Sends request to 127.0.0.1:port and reads until the server closes (at most 5 s).
std::string Exchange(uint16_t port, const std::string& request) {
    kvn::TSocket s = kvn::CreateTcpSocket();
    std::string reply;
    if (kvn::ConnectIPv4(s, "127.0.0.1", port) && kvn::SendAll(s, request.data(), request.size())) {
        kvn::SetRecvTimeout(s, 5000);
        char buffer[65536];
        // Ends on a close, an error or a timeout alike; what has arrived by then is returned. If
        // connecting or sending fails, the reply is empty.
        for (int64_t n; (n = kvn::RecvSome(s, buffer, sizeof buffer)) > 0;)
            reply.append(buffer, static_cast<size_t>(n));
    }
    kvn::CloseSocket(s);
    return reply;
}

// The response must contain the blank line that ends the head; the 4 skips its "\r\n\r\n".
std::string Body(const std::string& response) {
    return response.substr(response.find("\r\n\r\n") + 4);
}

class DemoWebTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(web.Start()); }
    // Declared before web, which receives it on construction. Each test gets fresh counters and
    // its own server.
    std::shared_ptr<TTargetCounters> counters = std::make_shared<TTargetCounters>();
    // The angle brackets in the name show whether the page title is escaped.
    TDemoWebServer web{"Autohaus <Berger>", "PBX", counters};
};

TEST_F(DemoWebTest, PageTitleNamesCustomerAndTarget) {
    std::string reply = Exchange(web.Port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    EXPECT_NE(reply.find("<title>Autohaus &lt;Berger&gt; – PBX</title>"), std::string::npos) << reply;
}

TEST_F(DemoWebTest, BytesGivesExactlyTheCountOfThePattern) {
    // The pattern repeats after 62 bytes, so 61 and 62 lie just before and at its end, while
    // 200000 exceeds the 65536-byte buffer of a single read.
    for (uint64_t n : {0ull, 1ull, 61ull, 62ull, 200000ull}) {
        std::string reply = Exchange(web.Port(), "GET /bytes/" + std::to_string(n) + " HTTP/1.0\r\n\r\n");
        EXPECT_NE(reply.find("Content-Length: " + std::to_string(n) + "\r\n"), std::string::npos);
        EXPECT_EQ(Body(reply), DemoBytes(0, n)) << n;
    }
    // Offset 60 gives the last two characters, "yz", then the pattern starts over with "01".
    EXPECT_EQ(DemoBytes(60, 4), "yz01");
}

TEST_F(DemoWebTest, KeepsTheConnectionForTheNextRequestAndCounts) {
    // Both requests go out in one piece. The first does not ask to close, so the server must keep
    // the connection and the unread rest for the second.
    std::string reply = Exchange(web.Port(),
                                 "GET /bytes/5 HTTP/1.1\r\nHost: x\r\n\r\n"
                                 "HEAD / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // The search starts at 1 to pass over the first reply's own status line.
    size_t second = reply.find("HTTP/1.1 200 OK", 1);
    ASSERT_NE(second, std::string::npos) << reply;
    EXPECT_TRUE(reply.substr(0, second).ends_with("\r\n\r\n01234"));
    EXPECT_TRUE(reply.ends_with("\r\n\r\n"));  // HEAD: no body
    // Two requests on one connection count once. The counters are read right after the close, so
    // open must drop before the client sees the end. bin covers heads and bodies of both replies.
    EXPECT_EQ(counters->total, 1);
    EXPECT_EQ(counters->open, 0);
    EXPECT_EQ(counters->bin, static_cast<int64_t>(reply.size()));
    EXPECT_GT(counters->bout, 0);
}

TEST_F(DemoWebTest, AnUploadIsTakenWholeAndCounted) {
    const std::string reply =
        Exchange(web.Port(), "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nHallo");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << reply;
    EXPECT_TRUE(reply.ends_with("5 Bytes empfangen\n")) << reply;
}

TEST_F(DemoWebTest, AnswersOtherRequestsWithAnError) {
    // 68719476737 is one more than 2^36, that is 64 GiB plus one byte. A byte count that is not
    // purely digits makes the path unknown (404), not the request malformed (400).
    const std::pair<const char*, const char*> cases[] = {
        {"POST / HTTP/1.1\r\n\r\n", "HTTP/1.1 405 "},
        {"POST /upload HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
        {"POST /upload HTTP/1.1\r\nContent-Length: 68719476737\r\n\r\n", "HTTP/1.1 400 "},
        {"GET /nothing HTTP/1.1\r\n\r\n", "HTTP/1.1 404 "},
        {"GET /bytes/12x HTTP/1.1\r\n\r\n", "HTTP/1.1 404 "},
        {"GET /bytes/-1 HTTP/1.1\r\n\r\n", "HTTP/1.1 404 "},
        {"hello\r\n\r\n", "HTTP/1.1 400 "},
    };
    for (auto [request, status] : cases)
        EXPECT_TRUE(Exchange(web.Port(), request).starts_with(status)) << request;
}

class DemoProxyTest : public DemoWebTest {
  protected:
    void SetUp() override {
        DemoWebTest::SetUp();
        ASSERT_TRUE(proxy.Start());
    }
    // The port is read when a request arrives, not when the proxy is built, as it is known only
    // after web has started. 0 stands for an unknown host.
    TDemoProxy proxy{
        [this](const std::string& host) { return host == "pbx.berger.demo" ? web.Port() : uint16_t{0}; }};
};

TEST_F(DemoProxyTest, AbsoluteFormRequestsReachTheDemoHost) {
    // The lookup compares exactly, so the proxy must lower the host's case before asking.
    std::string reply = Exchange(proxy.Port(),
                                 "GET http://PBX.Berger.demo/bytes/10 HTTP/1.1\r\nHost: pbx.berger.demo\r\n"
                                 "Proxy-Connection: keep-alive\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK")) << reply;
    EXPECT_EQ(Body(reply), "0123456789");
}

TEST_F(DemoProxyTest, ConnectOpensARawTunnel) {
    // The GET follows the CONNECT head without waiting for the 200, so the proxy must pass on
    // bytes it has already read. Port 443 has no effect here: the lookup sees only the host.
    std::string reply = Exchange(proxy.Port(),
                                 "CONNECT pbx.berger.demo:443 HTTP/1.1\r\nHost: pbx.berger.demo:443\r\n\r\n"
                                 "GET / HTTP/1.1\r\nHost: pbx.berger.demo\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 200 OK")) << reply;
    EXPECT_NE(reply.find("<title>Autohaus &lt;Berger&gt; – PBX</title>"), std::string::npos);
}

TEST_F(DemoProxyTest, UnknownHostsAndOtherFormsAreRefused) {
    // A well-formed request for an unknown host gives 502. A path without a host, or a CONNECT
    // without a port even to the known host, gives 400.
    EXPECT_TRUE(Exchange(proxy.Port(), "GET http://elsewhere.example/ HTTP/1.1\r\n\r\n")
                    .starts_with("HTTP/1.1 502 "));
    EXPECT_TRUE(Exchange(proxy.Port(), "CONNECT elsewhere.example:443 HTTP/1.1\r\n\r\n")
                    .starts_with("HTTP/1.1 502 "));
    EXPECT_TRUE(Exchange(proxy.Port(), "GET / HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 400 "));
    EXPECT_TRUE(
        Exchange(proxy.Port(), "CONNECT pbx.berger.demo HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 400 "));
}

TEST(DemoProxy, RewritesTheHeadForTheOriginServer) {
    std::string head =
        "GET http://h/x?y HTTP/1.1\r\nHost: h\r\nProxy-Connection: keep-alive\r\nConnection: keep-alive\r\n"
        "Accept: */*\r\nProxy-Authorization: Basic eA==\r\n\r\n";
    // The proxy's own headers and the old Connection line go, and "Connection: close" is added at
    // the end.
    EXPECT_EQ(OriginRequestHead(head, "GET", "/x?y", "HTTP/1.1"),
              "GET /x?y HTTP/1.1\r\nHost: h\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    std::string host, path;
    // The port is dropped, the host lowered and the missing path becomes "/".
    EXPECT_TRUE(SplitAbsoluteUrl("http://Host.Demo:8080", host, path));
    EXPECT_EQ(host + path, "host.demo/");
    EXPECT_FALSE(SplitAbsoluteUrl("https://host/", host, path));
    EXPECT_FALSE(SplitAbsoluteUrl("http://user@host/", host, path));
}

}  // namespace
