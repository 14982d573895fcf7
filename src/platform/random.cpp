#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace kvn {

bool OsRandomBytes(void* buffer, size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        // Large requests may come back short; signals may interrupt before any byte.
        ssize_t got = getrandom(out, count, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace kvn
