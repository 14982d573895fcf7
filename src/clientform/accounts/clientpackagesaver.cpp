/*
 * Leads the user through saving a package: it builds the settings text, asks for a path, has
 * WriteClientPackage write the ZIP and reports the outcome. The settings come first, so that a
 * failure there is shown before the user has to choose a file.
 */
#include "clientform/accounts/clientpackagesaver.h"

#include "clientform/accounts/clientpackage.h"
#include "clientform/accounts/packagetexts.h"
#include "clientform/shared/hourglass.h"
#include "clientform/shared/localsettings.h"
#include "clientform/shared/windowservices.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/dialogs.h"
#include "kvnui/qtext.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

constexpr char kCaption[] = "Client-Paket";

}  // namespace

TClientPackageSaver::TClientPackageSaver(TTechClient& client, TWindowServices& window,
                                         const TLocalSettings& local,
                                         std::function<std::string()> executablePath)
    : client_(client), window_(window), local_(local), executablePath_(std::move(executablePath)) {}

void TClientPackageSaver::SaveClientPackage(const std::string& user) {
    const std::string& loginUrl = local_.LoginUrl;
    const std::string address = PackageAddress(client_.GetTechUrl(), loginUrl);
    std::string iniText, error;
    if (!PackageIniText(address, user, ReadKnownServerKey(local_.IniPath, loginUrl), iniText, error)) {
        MessageDlgT(kCaption, T("Das Paket ließ sich nicht schreiben: ") + error, TMsgDlgType::Error, mbOK);
        return;
    }
    // Appended only after PackageIniText has succeeded, so the section follows a complete settings
    // text.
    iniText += PackageUpdateSection(local_.Values.PublisherKey);
    const QString path = window_.AskSavePath(TQ("Client-Paket für ") + QStr(user) + TQ(" speichern"),
                                             TQ("ZIP-Datei (*.zip)|*.zip"), QStr(PackageFileName(user)));
    // An empty path ends the method without a message, and nothing has been written yet.
    if (path.isEmpty()) return;
    const std::string zipPath = StdStr(path);
    // Asked at each save, not once at construction, so the current answer counts.
    const std::string exe = executablePath_();
    int libraries = 0;
    bool ok = false;
    if (exe.empty()) {
        error = T("Der Ordner des laufenden Programms ist nicht bekannt.");
    } else {
        // Lives only in this block, so it is gone before a message box opens.
        THourglass wait;
        ok = WriteClientPackage(zipPath, exe, iniText, libraries, error);
    }
    if (!ok) {
        // Serves both failures: an unknown program path and an error from writing.
        MessageDlgT(kCaption, T("Das Paket ließ sich nicht schreiben: ") + error, TMsgDlgType::Error, mbOK);
        return;
    }
    MessageDlgT(kCaption, PackageSavedText(zipPath, libraries, user, address), TMsgDlgType::Information,
                mbOK);
}

}  // namespace kvn
