/*
 * Supplies the server's adjustable clock and turns its seconds into local time texts. Both clock
 * functions add the same atomic offset, so they can be read while SetClockOffset runs; the text
 * functions format the given value without it.
 */
#include "devserver/store/timetext.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace kvn::dev {

namespace {

std::atomic<int64_t> clockOffset{0};

std::string Format(int64_t unixSeconds, const char* pattern) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    // A time that cannot be converted gives an empty text.
    if (localtime_r(&t, &local) == nullptr) return {};
    char text[32];
    size_t n = std::strftime(text, sizeof text, pattern, &local);
    return std::string(text, n);
}

}  // namespace

int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count() +
           clockOffset.load();
}

int64_t UnixNowMs() {
    // The offset is kept in seconds: 90 adds 90000 here.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count() +
           clockOffset.load() * 1000;
}

void SetClockOffset(int64_t seconds) {
    clockOffset = seconds;
}

std::string LocalTimeText(int64_t unixSeconds) {
    return unixSeconds == 0 ? std::string() : Format(unixSeconds, "%Y-%m-%d %H:%M:%S");
}

std::string ClockText(int64_t unixSeconds) {
    // Unlike LocalTimeText, 0 is formatted as a real time here.
    return Format(unixSeconds, "%H:%M:%S");
}

}  // namespace kvn::dev
