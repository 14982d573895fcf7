#pragma once

#include <cstddef>

namespace kvn {

// Raises the process's soft limit of open files to its hard limit: a large installation needs a
// local port per target. Safe to call repeatedly.
void RaiseOpenFileLimit();
// How many more files or sockets the process may open now.
size_t SpareFileDescriptors();

}  // namespace kvn
