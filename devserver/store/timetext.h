#pragma once

#include <cstdint>
#include <string>

namespace kvn::dev {

// Seconds since 1970 (UTC), the time base of everything the server stores, moved by the clock
// offset.
int64_t UnixNow();
// The same in milliseconds.
int64_t UnixNowMs();
// Moves the server's clock by this many seconds from the system's (0: the system's time), so
// tests can age passwords, end locks and step second-factor codes.
void SetClockOffset(int64_t seconds);

// Local time as "yyyy-mm-dd hh:nn:ss", the form the client parses; empty for 0 (never).
std::string LocalTimeText(int64_t unixSeconds);
// Local time of day as "hh:nn:ss".
std::string ClockText(int64_t unixSeconds);

}  // namespace kvn::dev
