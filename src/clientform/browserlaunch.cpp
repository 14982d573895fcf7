/*
 * Finds an installed browser and starts it with a profile folder and a proxy port belonging to one
 * customer, or hands a local link to the desktop's default handler. BrowserCandidates only builds
 * the ordered list of paths, and FindBrowserIn tests them against the file system; FindBrowser
 * joins the two with the real PATH. Its result is what OpenInBrowser expects as exe, where an
 * empty string means that none was found.
 */
#include "clientform/browserlaunch.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cstdlib>

#include "clientform/customertexts.h"
#include "clientform/datafolder.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/dialogs.h"
#include "kvnui/qtext.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "techclient/formatting.h"

namespace kvn {

namespace {

struct TBrowserPlaces {
    std::vector<const char*> files;  // usual install places
    std::vector<const char*> names;  // program names looked up on PATH
};

// The order is the preference: the first usable candidate wins, so Edge comes before Chrome and
// Chrome before Chromium.
const TBrowserPlaces kBrowsers[] = {
    {{"/opt/microsoft/msedge/msedge", "/usr/bin/microsoft-edge", "/usr/bin/microsoft-edge-stable"},
     {"microsoft-edge", "microsoft-edge-stable"}},
    {{"/opt/google/chrome/chrome", "/usr/bin/google-chrome", "/usr/bin/google-chrome-stable"},
     {"google-chrome", "google-chrome-stable"}},
    {{"/usr/bin/chromium", "/usr/bin/chromium-browser", "/snap/bin/chromium"},
     {"chromium", "chromium-browser"}},
};

// Plain ASCII ranges keep the result independent of the locale, and each byte of a UTF-8 umlaut
// fails the test.
bool IsProfileChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::vector<std::string> BrowserCandidates(const std::string& root, const std::string& pathList) {
    std::vector<std::string> folders;
    // Splits at colons: "/a::/b" gives "/a" and "/b", with the empty middle entry skipped. An
    // empty list takes one pass, adds nothing and ends because start becomes 1.
    for (size_t start = 0; start <= pathList.size();) {
        size_t end = pathList.find(':', start);
        if (end == std::string::npos) end = pathList.size();
        // An empty entry would mean the working folder: never start a browser from there.
        if (end > start) folders.push_back(pathList.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> candidates;
    // Each browser is finished before the next one starts, so an Edge found only on PATH still
    // comes before Chrome's fixed places.
    for (const TBrowserPlaces& browser : kBrowsers) {
        // The listed paths begin with a slash, so joining the strings is enough. The root applies
        // only to them, not to the PATH folders.
        for (const char* file : browser.files) candidates.push_back(root + file);
        for (const char* name : browser.names)
            for (const std::string& folder : folders) candidates.push_back(JoinPath(folder, name));
    }
    return candidates;
}

std::string FindBrowserIn(const std::string& browserPath, const std::vector<std::string>& candidates) {
    // A configured path wins over the candidates and only has to be a file; the executable bit is
    // tested for the candidates alone. If it does not exist, the search goes on without a message.
    if (!browserPath.empty() && QFileInfo(QStr(browserPath)).isFile()) return browserPath;
    for (const std::string& candidate : candidates) {
        const QFileInfo info(QStr(candidate));
        if (info.isFile() && info.isExecutable()) return candidate;
    }
    return {};
}

std::string FindBrowser(const std::string& browserPath) {
    // getenv returns null when PATH is not set, and a std::string must not be built from null.
    const char* path = std::getenv("PATH");
    return FindBrowserIn(browserPath, BrowserCandidates("", path ? path : ""));
}

// Works byte by byte: "Müller" in UTF-8 becomes "M__ller". Dots and slashes are replaced too, so
// "../x" becomes "___x" and stays a single folder name.
std::string ProfileName(const std::string& customer) {
    std::string name = customer;
    for (char& c : name)
        if (!IsProfileChar(c)) c = '_';
    return name.empty() ? "kunde" : name;
}

std::string BrowserProfileFolder(const std::string& customer) {
    return JoinPath(JoinPath(UserDataFolder(), "browser"), ProfileName(customer));
}

// A separate user data folder makes the browser start its own instance; with a shared one, an
// instance already running could take over the address and ignore the proxy option.
QStringList BrowserArguments(const std::string& profileFolder, uint16_t proxyPort, const std::string& url) {
    return {QStringLiteral("--user-data-dir=") + QStr(profileFolder),
            QStringLiteral("--proxy-server=http://127.0.0.1:") + QString::number(proxyPort),
            QStringLiteral("--no-first-run"),
            QStringLiteral("--no-default-browser-check"),
            QStringLiteral("--disable-background-networking"),
            QStringLiteral("--new-window"),
            QStr(url)};
}

bool OpenInBrowser(const TTargetInfo& target, const std::string& exe) {
    if (exe.empty()) {
        MessageDlgT("Browser nicht gefunden",
                    T("Weder Edge noch Chrome wurde gefunden.") + "\r\n" + "\r\n" +
                        T("Bitte in kvnclient.ini unter [Browser] den Pfad eintragen (Path=...), ") +
                        T("oder im Browser von Hand den Proxy 127.0.0.1:") + std::to_string(target.pport) +
                        " einstellen.",
                    TMsgDlgType::Warning, mbOK);
        return false;
    }
    const std::string folder = BrowserProfileFolder(target.customer);
    // Creates missing parent folders as well and must come first, because permissions can be set
    // only on folders that exist. The owner's execute bit below is what allows entering them.
    QDir().mkpath(QStr(folder));
    // The profiles keep the customers' names and the browser's data: for this user's eyes only.
    for (const std::string& dir : {UserDataFolder(), JoinPath(UserDataFolder(), "browser"), folder})
        QFile::setPermissions(QStr(dir),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QStringList arguments =
        BrowserArguments(folder, target.pport, TargetUrl(target.rhost, target.rport));
    std::vector<std::string> args;
    for (const QString& argument : arguments) args.push_back(StdStr(argument));
    std::string error;
    // True means that the process was started, not that the page could be loaded.
    if (StartProcess(exe, args, "", error)) return true;
    MessageDlgT("Im Browser öffnen", FillText(T("Der Browser ließ sich nicht starten: %s"), {exe}),
                TMsgDlgType::Error, mbOK);
    return false;
}

// Uses the target's lport and no proxy, unlike OpenInBrowser, which goes through pport. The result
// is that of openUrl.
bool OpenLocalLink(const TTargetInfo& target) {
    return QDesktopServices::openUrl(QUrl(QStr(LocalLinkUrl(target.rport, target.lport))));
}

}  // namespace kvn
