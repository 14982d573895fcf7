#include "platform/heaptuning.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kvn {

namespace {

// Blocks from this size on are mapped on their own. A fixed value also stops glibc from raising
// the threshold after each large free, which let the heap grow by a state's size again and again.
constexpr int kMapThresholdBytes = 256 * 1024;
constexpr int kArenas = 2;

}  // namespace

void TuneHeapForLongRuns() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
    mallopt(M_ARENA_MAX, kArenas);
#endif
}

}  // namespace kvn
