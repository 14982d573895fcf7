// The client package for a technician: this program, the libraries beside it and a settings file
// that points to this server, names the technician and already trusts the server's key.
#include "clientform/accounts/clientpackage.h"
#include "clientform/accounts/packagetexts.h"
#include "clientform/shared/hourglass.h"
#include "clientform/update/clientupdate.h"
#include "clientform/window/frmclient.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/dialogs.h"
#include "kvnui/qtext.h"

namespace kvn {

namespace {

constexpr char kCaption[] = "Client-Paket";

}  // namespace

void TfrmClient::SaveClientPackage(const std::string& user) {
    const std::string& loginUrl = local_.LoginUrl;
    const std::string address = PackageAddress(client_->GetTechUrl(), loginUrl);
    std::string iniText, error;
    if (!PackageIniText(address, user, ReadKnownServerKey(local_.IniPath, loginUrl), iniText, error)) {
        MessageDlgT(kCaption, T("Das Paket ließ sich nicht schreiben: ") + error, TMsgDlgType::Error, mbOK);
        return;
    }
    iniText += PackageUpdateSection(local_.Values.PublisherKey);
    const QString path = AskSavePath(TQ("Client-Paket für ") + QStr(user) + TQ(" speichern"),
                                     TQ("ZIP-Datei (*.zip)|*.zip"), QStr(PackageFileName(user)));
    if (path.isEmpty()) return;
    const std::string zipPath = StdStr(path);
    // The same executable the self-update replaces (tests put another one in).
    const std::string exe = Update().Hooks.ExecutablePath();
    int libraries = 0;
    bool ok = false;
    if (exe.empty()) {
        error = T("Der Ordner des laufenden Programms ist nicht bekannt.");
    } else {
        THourglass wait;
        ok = WriteClientPackage(zipPath, exe, iniText, libraries, error);
    }
    if (!ok) {
        MessageDlgT(kCaption, T("Das Paket ließ sich nicht schreiben: ") + error, TMsgDlgType::Error, mbOK);
        return;
    }
    MessageDlgT(kCaption, PackageSavedText(zipPath, libraries, user, address), TMsgDlgType::Information,
                mbOK);
}

}  // namespace kvn
