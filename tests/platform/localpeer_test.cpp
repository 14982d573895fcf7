/*
 * Checks that the owner of a local TCP connection can be told from the accepted socket, over IPv4
 * and IPv6. A helper listens on loopback, has a bash process connect, and asks for the uid of the
 * peer. The tests run it as the current user and, where possible, as another one. Loopback
 * listeners of both families sharing a port are tested as well.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/socket.h"

namespace {

using kvn::kNoSocket;
using kvn::TSocket;

bool HaveIPv6Loopback() {
    // Port 0 lets the system pick a free port, so a failure points to IPv6 loopback and not to a
    // port in use.
    const TSocket probe = kvn::OpenListener6Loopback(0);
    kvn::CloseSocket(probe);
    return probe != kNoSocket;
}

// Listens on the loopback address of one family, lets a shell connect (run through prefix, e.g.
// as another user) and answers the uid LocalPeerUid tells for the accepted connection.
bool PeerUidOfShell(bool v6, const std::string& prefix, uint32_t& uid) {
    // The listener is open before the shell starts, so the connection cannot come too early.
    const TSocket listener = v6 ? kvn::OpenListener6Loopback(0) : kvn::OpenListener("127.0.0.1", 0);
    if (listener == kNoSocket) return false;
    const std::string host = v6 ? "::1" : "127.0.0.1";
    // The shell holds its connection until our end closes, so its socket is there to look up.
    const std::string command = prefix + " bash -c 'exec 3<>/dev/tcp/" + host + "/" +
                                std::to_string(kvn::LocalPort(listener)) + " && read -t 10 <&3'";
    // popen returns without waiting for the command. It runs sh, so the command names bash, whose
    // redirections understand /dev/tcp.
    FILE* shell = popen(command.c_str(), "r");
    bool known = false;
    // The time limit keeps the test from hanging when the shell never connects.
    if (shell && kvn::WaitReadable(listener, 10000) == kvn::TWaitResult::Ready) {
        const TSocket accepted = kvn::AcceptSocket(listener);
        known = accepted != kNoSocket && kvn::LocalPeerUid(accepted, uid);
        // This must come before pclose, which waits for the shell to exit: closing our end
        // finishes its read, which would otherwise last up to 10 seconds.
        kvn::CloseSocket(accepted);
    }
    if (shell) pclose(shell);
    kvn::CloseSocket(listener);
    return known;
}

std::vector<bool> Families() {
    return HaveIPv6Loopback() ? std::vector<bool>{false, true} : std::vector<bool>{false};
}

TEST(LocalPeerUid, OwnConnectionIsOurs) {
    for (const bool v6 : Families()) {
        uint32_t uid = 12345;
        ASSERT_TRUE(PeerUidOfShell(v6, "", uid)) << (v6 ? "IPv6" : "IPv4");
        EXPECT_EQ(uid, kvn::CurrentUid()) << (v6 ? "IPv6" : "IPv4");
    }
}

TEST(LocalPeerUid, ConnectionOfAnotherUserIsTheirs) {
    const passwd* nobody = getpwnam("nobody");
    // Switching to another user needs root, so an ordinary test run skips this case.
    if (geteuid() != 0 || !nobody || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root, the user nobody and setpriv";
    // The uid is copied at once because getpwnam's result may be overwritten by a later call.
    const uid_t nobodyUid = nobody->pw_uid;
    for (const bool v6 : Families()) {
        uint32_t uid = 0;
        ASSERT_TRUE(PeerUidOfShell(v6, "setpriv --reuid=nobody --regid=nogroup --clear-groups", uid))
            << (v6 ? "IPv6" : "IPv4");
        EXPECT_EQ(uid, nobodyUid) << (v6 ? "IPv6" : "IPv4");
    }
}

TEST(LocalPeerUid, NotAnAcceptedConnection) {
    const TSocket listener = kvn::OpenListener("127.0.0.1", 0);
    uint32_t uid = 0;
    EXPECT_FALSE(kvn::LocalPeerUid(listener, uid));  // no peer
    kvn::CloseSocket(listener);
}

TEST(Listener6Loopback, BesideIPv4OnTheSamePortButNotTwice) {
    if (!HaveIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback";
    const TSocket v4 = kvn::OpenListener("127.0.0.1", 0);
    ASSERT_NE(v4, kNoSocket);
    const uint16_t port = kvn::LocalPort(v4);
    const TSocket v6 = kvn::OpenListener6Loopback(port);
    EXPECT_NE(v6, kNoSocket);
    EXPECT_EQ(kvn::LocalPort(v6), port);
    // The port is now taken for IPv6, so a second listener is refused, although the IPv4 one did
    // not stand in the way of the first.
    EXPECT_EQ(kvn::OpenListener6Loopback(port), kNoSocket);
    kvn::CloseSocket(v6);
    kvn::CloseSocket(v4);
}

}  // namespace
