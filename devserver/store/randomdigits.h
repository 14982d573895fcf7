#pragma once

#include <cstddef>
#include <string>

namespace kvn::dev {

// count decimal digits from the operating system's random source, each equally likely
// (set-up codes, one-time PINs, check codes).
std::string RandomDigits(size_t count);

}  // namespace kvn::dev
