/*
 * Exercises the socket functions over real loopback connections: opening listeners, moving whole
 * blocks, and the ways in which reads, writes and a waiting accept end. Tests that move data share
 * a connected pair, whose destructor closes the handles it still holds. A test that closes one of
 * them itself must set it to kNoSocket, or it would be closed twice.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/socket.h"
#include "platform/thread.h"

namespace {

// A connected pair of sockets on loopback.
struct TSocketPair {
    TSocketPair() {
        // Port 0 lets the system pick a free port, which LocalPort then reads back, so no fixed
        // port can clash.
        kvn::TSocket listener = kvn::OpenListener("127.0.0.1", 0);
        client = kvn::CreateTcpSocket();
        // One thread can connect before it accepts, because the system completes the connection
        // and queues it at the listener.
        kvn::ConnectIPv4(client, "127.0.0.1", kvn::LocalPort(listener));
        server = kvn::AcceptSocket(listener);
        kvn::CloseSocket(listener);
    }
    ~TSocketPair() {
        if (client != kvn::kNoSocket) kvn::CloseSocket(client);
        if (server != kvn::kNoSocket) kvn::CloseSocket(server);
    }
    kvn::TSocket client = kvn::kNoSocket;
    kvn::TSocket server = kvn::kNoSocket;
};

TEST(Sockets, OpenListenerRefusesWhatItCannotBind) {
    kvn::TSocket listener = kvn::OpenListener("127.0.0.1", 0);
    ASSERT_NE(listener, kvn::kNoSocket);
    uint16_t port = kvn::LocalPort(listener);
    EXPECT_NE(port, 0);
    EXPECT_EQ(kvn::OpenListener("127.0.0.1", port), kvn::kNoSocket);  // taken
    EXPECT_EQ(kvn::OpenListener("127.0.0.300", 0), kvn::kNoSocket);
    kvn::CloseSocket(listener);
}

TEST(Sockets, SendAllAndRecvAllMoveLargeBlocks) {
    TSocketPair pair;
    ASSERT_NE(pair.server, kvn::kNoSocket);
    // 196,625 bytes: three blocks of 64 KiB and a rest of 17, so the data does not end on a block
    // border.
    std::string data(3 * 65536 + 17, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
    std::string received(data.size(), '\0');
    bool receivedAll = false;
    // Reading needs its own thread: once the socket buffers are full, a sender waits until
    // somebody takes data out.
    kvn::TKvnThread reader;
    reader.Start([&] { receivedAll = kvn::RecvAll(pair.server, received.data(), received.size()); });
    EXPECT_TRUE(kvn::SendAll(pair.client, data.data(), data.size()));
    reader.Join();
    EXPECT_TRUE(receivedAll);
    EXPECT_TRUE(received == data);
}

TEST(Sockets, RecvAllFailsOnEarlyEndAndOnTimeout) {
    TSocketPair pair;
    char buffer[8];
    kvn::SetRecvTimeout(pair.server, 100);
    EXPECT_FALSE(kvn::RecvAll(pair.server, buffer, sizeof buffer));  // nothing comes

    // Only 3 of the 8 bytes asked for arrive before the end, and a partly filled buffer must count
    // as failure.
    kvn::SendAll(pair.client, "abc", 3);
    kvn::CloseSocketHard(pair.client);
    pair.client = kvn::kNoSocket;
    EXPECT_FALSE(kvn::RecvAll(pair.server, buffer, sizeof buffer));
}

TEST(Sockets, SendAllToAClosedPeerFailsWithoutSignal) {
    TSocketPair pair;
    kvn::CloseSocketHard(pair.server);
    pair.server = kvn::kNoSocket;
    std::string block(65536, 'x');
    bool sent = true;
    // The system may accept some blocks before it notices that the peer is gone, hence up to 50
    // tries.
    for (int i = 0; i < 50 && sent; ++i) sent = kvn::SendAll(pair.client, block.data(), block.size());
    EXPECT_FALSE(sent);
}

TEST(Sockets, PokeLocalPortWakesAWaitingAccept) {
    kvn::TSocket listener = kvn::OpenListener("127.0.0.1", 0);
    kvn::TSocket accepted = kvn::kNoSocket;
    kvn::TKvnThread acceptor;
    acceptor.Start([&] { accepted = kvn::AcceptSocket(listener); });
    kvn::PokeLocalPort(0);  // does nothing
    // It does not matter whether the other thread is already waiting: a connection made earlier
    // stays queued for its accept.
    kvn::PokeLocalPort(kvn::LocalPort(listener));
    acceptor.Join();
    EXPECT_NE(accepted, kvn::kNoSocket);
    kvn::CloseSocket(accepted);
    kvn::CloseSocket(listener);
}

}  // namespace
