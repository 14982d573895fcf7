#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kvn {

// The local ports of one server's targets across runs, kept in the settings file in a section of
// its own ("[Ports]", one line per server and target), so that older versions leave it alone.
// Keys are the client's forward keys (TTechClient::TargetKey/ProxyKey); pins are keyed by customer
// and target name (TTechClient::PinKey) and name the port a technician chose.
struct TPortMemory {
    std::map<std::string, uint16_t> remembered;
    std::map<std::string, uint16_t> pinned;
};

inline constexpr int64_t kPortMemoryDays = 90;        // entries not seen for longer are dropped
inline constexpr size_t kPortMemoryFileLines = 2000;  // the section keeps the newest this many

// Days since 1970-01-01 (UTC) today.
int64_t PortMemoryToday();

// The server's entries of the section, without those older than kPortMemoryDays before today.
TPortMemory LoadPortMemory(const std::string& iniPath, const std::string& serverUrl, int64_t today);

// Writes the server's entries: those in seen get today as their date, the others keep the date the
// file had; entries of other servers stay as they are, apart from the oldest when the section is
// over its bound. Every line outside the section is kept byte for byte. False when writing failed.
bool SavePortMemory(const std::string& iniPath, const std::string& serverUrl, const TPortMemory& memory,
                    const std::map<std::string, bool>& seen, int64_t today);

}  // namespace kvn
