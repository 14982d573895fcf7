#pragma once

#include <cstdint>

namespace kvn {

// Milliseconds of a monotonic clock; only differences are meaningful.
uint64_t TickMs();

}  // namespace kvn
