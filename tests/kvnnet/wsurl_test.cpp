/*
 * Runs a table of addresses through kvn::ParseWsUrl and compares the parts it hands back. Accepted
 * rows also show what is filled in when the address leaves it out: port 443 for wss, 80 for ws,
 * and the path "/". Refused rows check the return value alone.
 */
#include <gtest/gtest.h>

#include "kvnnet/wsurl.h"

namespace {

struct TUrlCase {
    const char* url;
    bool ok;
    const char* host;
    uint16_t port;
    bool secure;
    const char* path;
};

TEST(ParseWsUrl, SplitsOrRefusesAddresses) {
    // Blanks and line breaks around an address are dropped, but inside it they refuse it; ports
    // run from 1 to 65535, so 0 and 65536 both fail.
    const TUrlCase cases[] = {
        {"wss://kvn.example.com", true, "kvn.example.com", 443, true, "/"},
        {"ws://kvn.example.com", true, "kvn.example.com", 80, false, "/"},
        {"ws://host:8080/kvn/tech", true, "host", 8080, false, "/kvn/tech"},
        {"WSS://Host:9443/", true, "Host", 9443, true, "/"},
        {"Ws://host/a:b", true, "host", 80, false, "/a:b"},
        {" \t wss://10.0.0.1:65535/x \r\n", true, "10.0.0.1", 65535, true, "/x"},
        {"http://host", false, "", 0, false, ""},
        {"host:80", false, "", 0, false, ""},
        {"", false, "", 0, false, ""},
        {"ws://", false, "", 0, false, ""},
        {"ws:///path", false, "", 0, false, ""},
        {"ws://:8080", false, "", 0, false, ""},
        {"ws://host:0", false, "", 0, false, ""},
        {"ws://host:", false, "", 0, false, ""},
        {"ws://host:http", false, "", 0, false, ""},
        {"ws://host:80x", false, "", 0, false, ""},
        {"ws://host:-1", false, "", 0, false, ""},
        {"ws://host:65536", false, "", 0, false, ""},
        {"ws://host/a b", false, "", 0, false, ""},
        {"ws://host/a\r\nX-Extra: 1", false, "", 0, false, ""},
    };
    for (const TUrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        std::string host = "?", path = "?";
        uint16_t port = 1;
        // Starts as the opposite of the expected flag, so a parser that forgets to set it fails.
        bool secure = !c.secure;
        ASSERT_EQ(kvn::ParseWsUrl(c.url, host, port, secure, path), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(secure, c.secure);
        EXPECT_EQ(path, c.path);
    }
}

}  // namespace
