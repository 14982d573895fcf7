#pragma once

#include <cstddef>
#include <string>

namespace kvn {

// count fresh random bytes from the operating system as 2 * count hex characters.
// Throws std::runtime_error("Keine Zufallszahlen vom Betriebssystem") when the source fails.
std::string RandomHex(size_t count);

}  // namespace kvn
