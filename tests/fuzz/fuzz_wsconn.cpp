// Feeds arbitrary bytes to the client's WebSocket connection after the upgrade, as a server (or
// anything between) could send them: a peer on a loopback socket writes the input and ends, the
// client receives messages in runs, as the reader thread does, until the connection gives up.
// Everything it answers (pongs) is read and dropped by the peer.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "kvnnet/wsconn.h"
#include "platform/socket.h"

namespace {

constexpr size_t kMostPerRun = 16;  // as the client's reader asks for

kvn::TSocket Listener() {
    static const kvn::TSocket listener = [] {
        kvn::IgnoreBrokenPipe();
        const kvn::TSocket socket = kvn::OpenListener("127.0.0.1", 0);
        if (socket == kvn::kNoSocket) std::abort();
        return socket;
    }();
    return listener;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kvn::TSocket listener = Listener();
    auto conn = std::make_unique<kvn::TWsConn>("127.0.0.1", kvn::LocalPort(listener), false);
    const kvn::TSocket peer = kvn::AcceptSocket(listener);
    std::thread writer([&] {
        kvn::SendAll(peer, data, size);
        ::shutdown(peer, SHUT_WR);  // the end of the input; the pongs still get read
    });
    std::thread drain([&] {
        char sink[4096];
        while (kvn::RecvSome(peer, sink, sizeof sink) > 0) {
        }
    });
    std::vector<std::string_view> messages;
    while (conn->ReceiveMessages(messages, kMostPerRun)) {
        if (messages.empty() || messages.size() > kMostPerRun) std::abort();
        conn->HasFrameBuffered();
    }
    conn.reset();  // a peer still writing fails now
    writer.join();
    drain.join();
    kvn::CloseSocket(peer);
    return 0;
}
