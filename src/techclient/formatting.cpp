/*
 * Turns byte counts, ports, the clock and log lines into text for the views. The functions share
 * no state and call none of each other.
 */
#include "techclient/formatting.h"

#include <cstdio>
#include <ctime>

#include "kvnlang/kvnlang.h"

namespace kvn {

std::string FormatBytes(int64_t bytes) {
    char text[64];
    // Each limit is the last whole byte count of its unit: 1536 gives "1.5 kB". Negative counts
    // take this first branch too.
    if (bytes <= 1023)
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    else if (bytes <= 1048575)
        std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1048576.0);
    return text;
}

std::string LocalLinkUrl(int32_t targetPort, uint16_t localPort) {
    const bool plain = targetPort == 80 || targetPort == 8080;
    return (plain ? "http://localhost:" : "https://localhost:") + std::to_string(localPort);
}

std::string TargetUrl(const std::string& host, int32_t port) {
    switch (port) {
        case 443:
            return "https://" + host;
        case 80:
            return "http://" + host;
        case 8080:
            return "http://" + host + ":8080";
        default:
            return "https://" + host + ":" + std::to_string(port);
    }
}

std::string ClockTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct, so threads do not share one static buffer.
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

std::string TranslateLogLine(const std::string& line) {
    constexpr size_t kClock = 10;  // "HH:MM:SS  "
    // The size test comes first because it keeps the fixed positions after it inside the line.
    const bool clocked =
        line.size() > kClock && line[2] == ':' && line[5] == ':' && line.compare(8, 2, "  ") == 0;
    return clocked ? line.substr(0, kClock) + T(line.substr(kClock)) : T(line);
}

}  // namespace kvn
