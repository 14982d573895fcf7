/*
 * Loads and saves the client's settings in an ini file and decides where that file lives.
 * SettingsFolder picks the folder, ResolveIniPath the file in it, and LoadClientSettings turns its
 * text into a TClientSettings with defaults for missing or unusable values. The saving functions
 * open the file anew, set their own keys and save, so the struct and the file stay in step only
 * where a caller or TakePushedAddress updates both. Trusted server keys are not part of the struct
 * and are read and written by address.
 */
#include "techclient/clientsettings.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "kvnlang/kvnlang.h"
#include "kvnupdate/filechecks.h"
#include "kvnupdate/installlayout.h"
#include "platform/atomicfile.h"
#include "platform/inifile.h"
#include "platform/paths.h"

namespace kvn {

namespace fs = std::filesystem;

namespace {

// Taken as unsigned char so that UTF-8 bytes from 0x80 up do not compare as negative and count as
// control characters.
bool HasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

constexpr char kIniName[] = "kvnclient.ini";

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool IsStraySettingsFile(const fs::directory_entry& entry) {
    std::error_code ec;
    if (entry.is_directory(ec)) return false;
    const std::string name = Lower(entry.path().filename().string());
    // 13 is 9 for "kvnclient" plus 4 for ".ini", which keeps prefix and suffix from overlapping.
    // "KVNClient (1).ini" matches because the name was lowered first.
    return name.size() >= 13 && name.starts_with("kvnclient") && name.ends_with(".ini");
}

}  // namespace

std::string SettingsFolder(const std::string& exePath) {
    if (!InstalledByPackage(exePath)) return fs::path(exePath).parent_path().string();
    const std::string folder = JoinPath(UserConfigDir(), "kvn-client");
    std::error_code ec;  // a folder that cannot be made fails later, when the settings are written
    // create_directories returns true only when it made something, so a folder that already exists
    // keeps the permissions it has.
    if (fs::create_directories(folder, ec))
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    return folder;
}

std::string ResolveIniPath(const std::string& folder) {
    const std::string path = JoinPath(folder, kIniName);
    std::error_code ec;
    if (fs::exists(path, ec)) return path;

    fs::path newest;
    fs::file_time_type newestTime;
    // With the error code, a folder that cannot be opened gives an empty range, and the path is
    // returned although no file exists there.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!IsStraySettingsFile(entry)) continue;
        const auto time = entry.last_write_time(ec);
        if (ec) continue;
        // Strictly newer wins, so of files with equal times the first one listed is kept.
        if (newest.empty() || time > newestTime) newest = entry.path(), newestTime = time;
    }
    // Through the atomic writer, so that nothing planted at the settings name is followed.
    if (std::string content; !newest.empty() && ReadWholeFile(newest.string(), content))
        WriteFileAtomic(path, content);
    return path;
}

TClientSettings LoadClientSettings(const std::string& iniPath) {
    const TIniFile ini(iniPath);
    TClientSettings s;
    s.ServerUrl = Trim(ini.ReadString("Server", "Url", ""));
    s.UserName = Trim(ini.ReadString("Server", "User", ""));
    s.PrevUrl = Trim(ini.ReadString("Server", "PrevUrl", ""));
    s.PushedUrl = Trim(ini.ReadString("Server", "PushedUrl", ""));
    const int64_t port = ini.ReadInteger("Server", "FirstPort", kDefaultFirstPort);
    // Checked while still 64 bits wide: 70000 falls back to 8443 here, whereas the cast alone
    // would turn it into 4464.
    s.FirstPort = port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : kDefaultFirstPort;
    s.BrowserPath = Trim(ini.ReadString("Browser", "Path", ""));
    const std::string client = Lower(Trim(ini.ReadString("Client", "Sprache", "")));
    // Any value but "de" or "en" counts as no choice, which makes EffectiveLanguage use the
    // server's.
    s.ClientLanguage = client == "de" || client == "en" ? client : "";
    s.ServerLanguage = NormalizeLanguage(ini.ReadString("Client", "ServerSprache", "de"));
    s.PublisherKey = Trim(ini.ReadString("Update", "PublisherKey", ""));
    return s;
}

std::string EffectiveLanguage(const TClientSettings& settings) {
    return settings.ClientLanguage.empty() ? settings.ServerLanguage : settings.ClientLanguage;
}

std::string KnownKey(const std::string& serverUrl) {
    std::string key = serverUrl;
    // Reading and writing both go through this function, so "host/?a=1" is found again under
    // "host/?a_1".
    std::replace(key.begin(), key.end(), '=', '_');
    return key;
}

std::string ReadKnownServerKey(const std::string& iniPath, const std::string& serverUrl) {
    return Trim(TIniFile(iniPath).ReadString("Known", KnownKey(serverUrl), ""));
}

void WriteKnownServerKey(const std::string& iniPath, const std::string& serverUrl,
                         const std::string& keyHex) {
    TIniFile ini(iniPath);
    ini.WriteString("Known", KnownKey(serverUrl), keyHex);
    ini.Save();
}

void SaveClientLanguage(const std::string& iniPath, const std::string& language) {
    TIniFile ini(iniPath);
    ini.WriteString("Client", "Sprache", language);
    ini.Save();
}

void SaveServerLanguage(const std::string& iniPath, const std::string& language) {
    TIniFile ini(iniPath);
    ini.WriteString("Client", "ServerSprache", language);
    ini.Save();
}

bool SameAddress(const std::string& a, const std::string& b) {
    return Lower(a) == Lower(b);
}

bool TakePushedAddress(const std::string& iniPath, TClientSettings& settings, const std::string& loginUrl,
                       const std::string& techUrl, bool lanDirect, std::string& lastHandled) {
    // Nothing is changed in these cases. Comparing with lastHandled makes a repeated push of the
    // same address in one run a no-op.
    if (techUrl.empty() || HasControlCharacter(techUrl) || SameAddress(techUrl, lastHandled) || lanDirect)
        return false;
    // Has to be worked out before PushedUrl is overwritten below, or it would always be false. An
    // address already stored from an earlier run is taken over again without being announced.
    const bool announce = !SameAddress(techUrl, settings.PushedUrl);
    if (!SameAddress(loginUrl, techUrl)) settings.PrevUrl = loginUrl;
    settings.PushedUrl = techUrl;
    lastHandled = techUrl;
    settings.ServerUrl = techUrl;

    TIniFile ini(iniPath);
    // Carries the trust from the login address to the new one. Without a stored key, whatever is
    // stored for the new address stays as it is.
    if (const std::string key = Trim(ini.ReadString("Known", KnownKey(loginUrl), "")); !key.empty())
        ini.WriteString("Known", KnownKey(techUrl), key);
    ini.WriteString("Server", "Url", settings.ServerUrl);
    ini.WriteString("Server", "PrevUrl", settings.PrevUrl);
    ini.WriteString("Server", "PushedUrl", settings.PushedUrl);
    ini.Save();
    return announce;
}

void SaveLoginSettings(const std::string& iniPath, const TClientSettings& settings) {
    TIniFile ini(iniPath);
    ini.WriteString("Server", "Url", settings.ServerUrl);
    ini.WriteString("Server", "User", settings.UserName);
    ini.WriteInteger("Server", "FirstPort", settings.FirstPort);
    ini.Save();
}

}  // namespace kvn
