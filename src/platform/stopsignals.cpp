/*
 * Blocks SIGINT and SIGTERM in the constructing thread, so that they stay pending until Wait takes
 * one with sigtimedwait.
 */
#include "platform/stopsignals.h"

#include <signal.h>
#include <time.h>

namespace kvn {

namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

TStopSignals::TStopSignals() {
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TStopSignals::~TStopSignals() {
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool TStopSignals::Wait(int64_t ms) {
    const sigset_t set = StopSet();
    // 1500 ms becomes 1 s and 500000000 ns, since tv_nsec has to stay below a full second.
    timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    return sigtimedwait(&set, nullptr, &wait) > 0;
}

}  // namespace kvn
