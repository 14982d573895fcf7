/*
 * Raises the process's limit on open files and works out how much of it is left.
 */
#include "platform/filelimit.h"

#include <sys/resource.h>

#include <filesystem>

namespace kvn {

void RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

size_t SpareFileDescriptors() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    size_t open = 0;
    // An unreadable folder ends the count without throwing; if it cannot be opened, the whole
    // limit counts as spare.
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++open;
    // Avoids unsigned wrap-around when the limit was lowered below the open count.
    return open >= limit.rlim_cur ? 0 : static_cast<size_t>(limit.rlim_cur) - open;
}

}  // namespace kvn
