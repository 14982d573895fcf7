/*
 * Keeps one process-wide flag for the vector routines and ends the process when one is called
 * without processor support.
 */
#include "kvncryptb/wideswitch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kvn {

namespace {

std::atomic<bool>& Enabled() {
    // Only the exact text "1" switches the routines off; unset, empty or "0" leaves them on.
    static std::atomic<bool> enabled{[] {
        const char* off = std::getenv("KVN_NO_WIDE");
        return off == nullptr || std::strcmp(off, "1") != 0;
    }()};
    return enabled;
}

}  // namespace

bool WideRoutinesEnabled() {
    return Enabled().load(std::memory_order_relaxed);
}

void SetWideRoutinesEnabled(bool enabled) {
    Enabled().store(enabled, std::memory_order_relaxed);
}

void WideRoutineUnsupported(const char* routine) {
    std::fprintf(stderr, "%s: this processor lacks the vector instructions it needs\n", routine);
    std::abort();
}

}  // namespace kvn
