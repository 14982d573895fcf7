#pragma once

#include <cstdint>
#include <string>

namespace kvn {

// 1023 B, 1.0 kB, 1.00 MB (decimal separator of the user's locale).
std::string FormatBytes(int64_t bytes);

// The address a local port of a target opens in a browser on this PC.
std::string LocalLinkUrl(int32_t targetPort, uint16_t localPort);

// The address of a target as the customer's PBX would be reached directly.
std::string TargetUrl(const std::string& host, int32_t port);

// The local time of day as HH:MM:SS, the head of the client's own log lines.
std::string ClockTime();

// A log line (the client's or the server's: "HH:MM:SS  text") in the current language: the clock
// stays, the text is translated like every other text the server sends.
std::string TranslateLogLine(const std::string& line);

}  // namespace kvn
