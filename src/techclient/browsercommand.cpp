/*
 * Finds a browser and starts it with a profile folder and a local proxy port that belong to one
 * customer. The search builds a flat list of candidate paths in order of preference, and
 * FindBrowserIn takes the first one that can be run, unless a configured path already names a
 * file. StartBrowser derives the folder from the customer's name, creates it, narrows its
 * permissions and only then launches the program with the finished argument list.
 */
#include "techclient/browsercommand.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/paths.h"
#include "platform/process.h"
#include "techclient/formatting.h"
#include "techclient/userdatafolder.h"

namespace kvn {

namespace {

struct TBrowserPlaces {
    std::vector<const char*> files;  // usual install places
    std::vector<const char*> names;  // program names looked up on PATH
};

const TBrowserPlaces kBrowsers[] = {
    {{"/opt/microsoft/msedge/msedge", "/usr/bin/microsoft-edge", "/usr/bin/microsoft-edge-stable"},
     {"microsoft-edge", "microsoft-edge-stable"}},
    {{"/opt/google/chrome/chrome", "/usr/bin/google-chrome", "/usr/bin/google-chrome-stable"},
     {"google-chrome", "google-chrome-stable"}},
    {{"/usr/bin/chromium", "/usr/bin/chromium-browser", "/snap/bin/chromium"},
     {"chromium", "chromium-browser"}},
};

bool IsProfileChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The error_code overload makes a missing or unreadable path count as no file instead of throwing.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::vector<std::string> BrowserCandidates(const std::string& root, const std::string& pathList) {
    std::vector<std::string> folders;
    // The bound is <= so that an entry after the last colon is still visited. "/a::/b" gives "/a"
    // for start 0, nothing for start 3 and "/b" for start 4; start then becomes 7 and ends the
    // loop.
    for (size_t start = 0; start <= pathList.size();) {
        size_t end = pathList.find(':', start);
        if (end == std::string::npos) end = pathList.size();
        // An empty entry would mean the working folder: never start a browser from there.
        if (end > start) folders.push_back(pathList.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> candidates;
    // Order decides the result: a browser found through PATH still comes before the usual places
    // of the next browser in the table.
    for (const TBrowserPlaces& browser : kBrowsers) {
        for (const char* file : browser.files) candidates.push_back(root + file);
        for (const char* name : browser.names)
            for (const std::string& folder : folders) candidates.push_back(JoinPath(folder, name));
    }
    return candidates;
}

std::string FindBrowserIn(const std::string& browserPath, const std::vector<std::string>& candidates) {
    // A configured path needs only to be a regular file; the executable check applies to the
    // candidates. A path that no longer exists falls through to the search.
    if (!browserPath.empty() && IsFile(browserPath)) return browserPath;
    for (const std::string& candidate : candidates)
        if (IsFile(candidate) && IsExecutableFile(candidate)) return candidate;
    return {};
}

std::string FindBrowser(const std::string& browserPath) {
    const char* path = std::getenv("PATH");
    return FindBrowserIn(browserPath, BrowserCandidates("", path ? path : ""));
}

std::string ProfileName(const std::string& customer) {
    std::string name = customer;
    // Works byte by byte, so "A/B.C" becomes "A_B_C". With slashes and dots replaced, the name
    // stays a single folder below "browser" and cannot climb out of it.
    for (char& c : name)
        if (!IsProfileChar(c)) c = '_';
    return name.empty() ? "kunde" : name;
}

std::string BrowserProfileFolder(const std::string& customer) {
    return JoinPath(JoinPath(UserDataFolder(), "browser"), ProfileName(customer));
}

std::vector<std::string> BrowserArguments(const std::string& profileFolder, uint16_t proxyPort,
                                          const std::string& url) {
    // Chromium-based browsers hand a new window to a running instance that uses the same data
    // folder, so a folder per customer is what lets this proxy setting take effect.
    return {"--user-data-dir=" + profileFolder,
            "--proxy-server=http://127.0.0.1:" + std::to_string(proxyPort),
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-background-networking",
            "--new-window",
            url};
}

bool StartBrowser(const TTargetInfo& target, const std::string& exe, std::string& error) {
    const std::string folder = BrowserProfileFolder(target.customer);
    std::error_code ec;
    // Errors here and in the permission calls are dropped; the return value depends on
    // StartProcess alone.
    std::filesystem::create_directories(folder, ec);
    // The profiles keep the customers' names and the browser's data: for this user's eyes only.
    for (const std::string& dir : {UserDataFolder(), JoinPath(UserDataFolder(), "browser"), folder})
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
    return StartProcess(exe, BrowserArguments(folder, target.pport, TargetUrl(target.rhost, target.rport)),
                        "", error);
}

}  // namespace kvn
