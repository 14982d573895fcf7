/*
 * Copies bytes between two sockets, one direction on a helper thread and the other on the
 * caller's, and returns once both have ended.
 */
#include "devserver/net/relay.h"

#include "platform/thread.h"

namespace kvn::dev {

namespace {

constexpr size_t kRelayBuffer = 16384;

void Pump(TSocket from, TSocket to) {
    char buffer[kRelayBuffer];
    for (;;) {
        int64_t n = RecvSome(from, buffer, sizeof buffer);
        if (n <= 0 || !SendAll(to, buffer, static_cast<size_t>(n))) break;
    }
    // Both sockets are shut down, so the Pump of the other direction, possibly blocked on them,
    // ends too.
    ShutdownSocket(from);
    ShutdownSocket(to);
}

}  // namespace

void RelayBoth(TSocket a, TSocket b) {
    TKvnThread other;
    if (!other.Start([a, b] { Pump(a, b); })) {
        ShutdownSocket(a);
        ShutdownSocket(b);
        return;
    }
    Pump(b, a);
    other.Join();
}

}  // namespace kvn::dev
