/*
 * Turns the monotonic clock's seconds and nanoseconds into milliseconds, rounded down.
 */
#include "platform/tick.h"

#include <time.h>

namespace kvn {

uint64_t TickMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace kvn
