/*
 * Opens a target on the local machine, either by starting a browser on its proxy port or by
 * handing its local link to the desktop. Both functions report success as a bool, and the browser
 * path also explains a failure in a dialog.
 */
#include "clientform/connections/browserlaunch.h"

#include <QDesktopServices>
#include <QUrl>

#include "clientform/customers/customertexts.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/dialogs.h"
#include "kvnui/qtext.h"
#include "techclient/formatting.h"

namespace kvn {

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
    std::string error;
    if (StartBrowser(target, exe, error)) return true;
    MessageDlgT("Im Browser öffnen", FillText(T("Der Browser ließ sich nicht starten: %s"), {exe}),
                TMsgDlgType::Error, mbOK);
    return false;
}

bool OpenLocalLink(const TTargetInfo& target) {
    return QDesktopServices::openUrl(QUrl(QStr(LocalLinkUrl(target.rport, target.lport))));
}

}  // namespace kvn
