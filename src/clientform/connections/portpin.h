#pragma once

#include <cstdint>
#include <string>

class QWidget;

namespace kvn {

class TTechClient;
struct TTargetInfo;

inline constexpr uint16_t kLowestPinnedPort = 1024;

// "Lokalen Port festlegen …" of a target: asks for the port (1024–65535; empty or 0 lets the pin
// go), keeps the pin in the settings file's port memory, where kvn finds it too, and applies it
// at once. A pinned port another program holds is reported, never swapped for another one.
void PinTargetPort(QWidget* owner, TTechClient& client, const std::string& iniPath,
                   const std::string& serverUrl, const TTargetInfo& target);

}  // namespace kvn
