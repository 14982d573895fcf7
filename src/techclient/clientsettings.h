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
    std::string PublisherKey;    // [Update]: trusted for self-updates besides the compiled-in one
};

// The folder of kvnclient.ini for the program at exePath: its own folder, or for a client the
// package manager installed (kvnupdate/installlayout.h), whose folder is the system's, the
// user's configuration folder's kvn-client, made private (0700) when missing.
std::string SettingsFolder(const std::string& exePath);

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

// Writes the client's own language ("de", "en" or empty) or the server's default.
void SaveClientLanguage(const std::string& iniPath, const std::string& language);
void SaveServerLanguage(const std::string& iniPath, const std::string& language);

// The two addresses compared as the server names them: ASCII letter case does not count.
bool SameAddress(const std::string& a, const std::string& b);

// Takes over an address the server pushes to its clients: PrevUrl becomes the login's address
// (unless only the letter case differs), Url and PushedUrl the new one, in the settings and the
// file, and the server's trusted key is copied to the new address. lastHandled is the address
// handled in this run; a client connected directly in the LAN keeps its address, and an address
// with a control character is no address. True when the address is new to this PC and should be
// announced.
bool TakePushedAddress(const std::string& iniPath, TClientSettings& settings, const std::string& loginUrl,
                       const std::string& techUrl, bool lanDirect, std::string& lastHandled);

// After a successful login or set-up: address, user and the port range in use.
void SaveLoginSettings(const std::string& iniPath, const TClientSettings& settings);

}  // namespace kvn
