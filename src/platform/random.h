#pragma once

#include <cstddef>

namespace kvn {

// Fills count bytes from the operating system's cryptographic random source.
// False when the source fails; the buffer is then not to be used.
bool OsRandomBytes(void* buffer, size_t count);

}  // namespace kvn
