/*
 * Runs the two proxy dialogs on top of the client connection. Both methods first look at the proxy
 * state from GetProxy and end with a message when the server has no built-in proxy. Changing the
 * settings then goes in a fixed order: dialog, reading the PEM files, sending, waiting for the
 * answer, showing it.
 */
#include "clientform/server/proxysettings.h"

#include "clientform/server/proxydialog.h"
#include "clientform/server/proxyfiles.h"
#include "clientform/server/proxystatusdialog.h"
#include "clientform/shared/hourglass.h"
#include "clientform/shared/windowservices.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/dialogs.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

constexpr int64_t kProxyAnswerWaitMs = 20000;
constexpr char kCaption[] = "Reverse Proxy";

}  // namespace

TProxySettings::TProxySettings(TTechClient& client, TWindowServices& window)
    : client_(client), window_(window) {}

void TProxySettings::ProxyDialog() {
    const TTechProxy proxy = client_.GetProxy();
    // valid is tested before supported so that an older server gets the message about its age and
    // not the one about Windows.
    if (!proxy.valid) {
        MessageDlgT(kCaption, "Der KVN-Server ist älter als 2.0.0 und hat noch keinen eingebauten Proxy.",
                    TMsgDlgType::Information, mbOK);
        return;
    }
    if (!proxy.supported) {
        MessageDlgT(
            kCaption,
            T("Den eingebauten Proxy gibt es nur beim KVN-Server unter Linux. Unter Windows nimmt ein ") +
                T("eigener Reverse Proxy die TLS-Verbindungen an (Pfade /kvn und /techniker)."),
            TMsgDlgType::Information, mbOK);
        return;
    }
    TProxyDialog dialog(window_.DialogParent(), proxy);
    if (dialog.exec() != QDialog::Accepted) return;
    bool ok = false;
    std::string answer;
    {
        TProxyFiles files;
        // A read error ends the method before SetProxy, so the server's settings stay as they are.
        if (std::string error = ReadProxyFiles(dialog.CertPath(), dialog.KeyPath(), files); !error.empty()) {
            MessageDlgT(kCaption, error, TMsgDlgType::Error, mbOK);
            return;
        }
        client_.SetProxy(dialog.Enabled(), dialog.Domain(), dialog.Mode(), "", files.cert, files.key,
                         dialog.Lan());
    }  // the key text is wiped here
    {
        // The inner block limits the hourglass to the wait, which lasts 20 seconds at most, and
        // ends it before the message box opens.
        THourglass hourglass;
        client_.WaitResult(ok, answer, kProxyAnswerWaitMs);
    }
    MessageDlgT(kCaption, answer, ok ? TMsgDlgType::Information : TMsgDlgType::Error, mbOK);
}

void TProxySettings::ProxyStatusDialog() {
    const TTechProxy proxy = client_.GetProxy();
    if (!proxy.valid || !proxy.supported) {
        MessageDlgT("Proxy-Status",
                    "Den eingebauten Proxy gibt es nur beim KVN-Server unter Linux (ab 2.0.0).",
                    TMsgDlgType::Information, mbOK);
        return;
    }
    TProxyStatusDialog dialog(window_.DialogParent(), client_);
    dialog.exec();
}

}  // namespace kvn
