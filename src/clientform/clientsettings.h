#pragma once

#include <cstdint>
#include <string>

namespace kvn {

inline constexpr uint16_t kDefaultFirstPort = 8443;

// The values of kvnclient.ini the client works with.
struct TClientSettings {
    std::string ServerUrl;
    std::string UserName;
    std::string PrevUrl;
    std::string PushedUrl;
    uint16_t FirstPort = kDefaultFirstPort;
    std::string BrowserPath;
    std::string ClientLanguage;  // "de", "en" or empty (follow the server)
    std::string ServerLanguage;  // "de" or "en"
};

// kvnclient.ini in the given folder. When it is missing, the newest other kvnclient*.ini file
// there is copied into place first (a renamed copy handed over with the program).
std::string ResolveIniPath(const std::string& folder);

TClientSettings LoadClientSettings(const std::string& iniPath);

// The language the program runs in: the client's choice, else the server's default.
std::string EffectiveLanguage(const TClientSettings& settings);

// The [Known] key of a server address: "=" cannot stand in a key, so it becomes "_".
std::string KnownKey(const std::string& serverUrl);

// Trusted static key of a server (64 hex characters), or empty.
std::string ReadKnownServerKey(const std::string& iniPath, const std::string& serverUrl);
// Stores it; write failures are ignored (the caller keeps working with what it has).
void WriteKnownServerKey(const std::string& iniPath, const std::string& serverUrl, const std::string& keyHex);

// After a successful login or set-up: address, user and the port range in use.
void SaveLoginSettings(const std::string& iniPath, const TClientSettings& settings);

}  // namespace kvn
