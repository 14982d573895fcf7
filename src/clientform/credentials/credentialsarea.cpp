/*
 * Lets a technician open and change the stored credentials of a customer and lets administrators
 * run the zero-knowledge key scheme around them. The actions share one pattern: check role, mode
 * and key on the client object, ask the user, send the request while a TRequestWait lives in its
 * own block, then report the outcome in a message box once that block has ended. The signals of
 * the approvals dialog lead back into methods here, which reach the open dialog through zkDialog_.
 * ZkSetupAsked and ZkPendingShown carry over between calls, so that the repeated prompts do not
 * nag.
 */
#include "clientform/credentials/credentialsarea.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <chrono>
#include <thread>

#include "clientform/credentials/credentialsdialog.h"
#include "clientform/credentials/recoverykeydialog.h"
#include "clientform/credentials/zkapprovalsdialog.h"
#include "clientform/credentials/zkrotationdialog.h"
#include "clientform/credentials/zktexts.h"
#include "clientform/shared/datafolder.h"
#include "clientform/shared/keepaliveprogress.h"
#include "clientform/shared/localsettings.h"
#include "clientform/shared/requestwait.h"
#include "kvncryptb/hex.h"
#include "kvnlang/filltext.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/dialogs.h"
#include "kvnui/inputdialog.h"
#include "kvnui/qtext.h"
#include "platform/paths.h"
#include "techclient/devicekey.h"
#include "techclient/zkpin.h"

namespace kvn {

namespace {

constexpr const char* kCredCaption = "Zugangsdaten";
constexpr const char* kZkCaption = "Zero Knowledge für Zugangsdaten";
constexpr int kRotationTries = 3;

void Info(const std::string& text, const char* caption = kZkCaption) {
    MessageDlgT(caption, text, TMsgDlgType::Information, mbOK);
}

void Fail(const std::string& text, const char* caption = kZkCaption) {
    MessageDlgT(caption, text, TMsgDlgType::Error, mbOK);
}

// Only mrYes counts as consent, so every other result of the box leaves things as they are.
bool Ask(const char* caption, const std::string& text, TMsgDlgType type) {
    return MessageDlgT(caption, text, type, mbYes | mbNo, mrNo) == mrYes;
}

// Blocks the calling thread for the whole time, so keep the waits short.
void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The check code goes into the text because the technician reads it out to the administrator, who
// sees the code of the same request in the question of ZkApprovePc.
std::string NotApprovedText(const std::string& checkCode) {
    return FillText(
        T("Dieser PC ist für die Zugangsdaten (Zero Knowledge) noch nicht freigegeben. Bitte einen "
          "Administrator, ihn im Reiter „Server“ unter „Zero Knowledge für Zugangsdaten“ freizugeben, und "
          "vergleicht dabei den Prüfcode: %s"),
        {checkCode});
}

}  // namespace

// All three arguments are kept as references and must outlive this object. The login address is
// therefore read when a recovery key is shown, not when this object is built.
TCredentialsArea::TCredentialsArea(TTechClient& client, TWindowServices& window, const TLocalSettings& local)
    : client_(client), window_(window), local_(local) {}

void TCredentialsArea::EnsureDeviceKey(const std::string& serverKey) {
    // A server key that fails the hex check ends the call before anything changes: no folder, no
    // device key, and the prompt state stays as it was.
    if (!IsHex(serverKey, 32)) return;
    // Both prompt marks start afresh with the key, so the next login gets its own set-up offer and
    // its own count of waiting PCs.
    ZkSetupAsked = false;
    ZkPendingShown = 0;
    const std::string folder = JoinPath(UserDataFolder(), "zk");
    std::string key = LoadOrMakeDeviceKey(folder, serverKey, client_.User());
    // The name of the pin file is derived from server key and user, so the pins of one login are
    // kept apart from those of another server or user.
    client_.Vault().UsePinFile(JoinPath(folder, ZkPinFileName(serverKey, client_.User())));
    client_.SetDeviceKey(key, DeviceDisplayName());
    // This local copy is no longer needed once the client has been given the key.
    Wipe(key);
}

// --- credentials ---

void TCredentialsArea::OpenCredentials(const std::string& customer) {
    const bool admin = client_.Role() == "admin";
    // Administrators pass whatever their right is; others need at least 1. A technician with 0
    // stops here, one with 1 goes on to the second-factor check, which applies to administrators
    // too.
    if (!admin && client_.CredRight() < 1)
        return Info(
            T("Für die Zugangsdaten der Kunden fehlt dir die Berechtigung. Sie vergibt ein Administrator ") +
                T("im Reiter „Techniker“."),
            kCredCaption);
    if (!client_.CredTfa())
        return (void)MessageDlgT(
            kCredCaption,
            "Die Zugangsdaten der Kunden lassen sich nur öffnen, wenn du mit dem zweiten Faktor "
            "(2FA) angemeldet bist. Richte ihn im Reiter „Konto“ bzw. „Techniker“ unter „Mein "
            "Konto“ ein – danach geht es sofort.",
            TMsgDlgType::Warning, mbOK);
    const bool zk = client_.GetZkState() == "on";
    // A data key is required only in mode "on". In the other modes the text is fetched without
    // one.
    if (zk && !client_.HasDataKey()) {
        // Announces this PC again before explaining the refusal, so that an administrator can find
        // the request in the approvals list. A key that does not fit needs a different cure from a
        // missing approval: revoke and grant anew instead of just approve.
        client_.SendDeviceHello();
        std::string text = client_.ZkKeyMismatch()
                               ? T("Der Schlüssel für die Zugangsdaten passt auf diesem PC nicht (Freigabe "
                                   "beschädigt). Bitte einen "
                                   "Administrator, diesem PC die Freigabe zu entziehen und neu zu erteilen.")
                               : NotApprovedText(client_.GetDeviceCheckCode());
        if (admin)
            text +=
                "\r\n\r\n" + T("Als Administrator kannst du diesen PC auch selbst mit dem "
                               "Wiederherstellungsschlüssel freigeben (Reiter „Server“ → „Zero Knowledge für "
                               "Zugangsdaten“ → „Wiederherstellen …“).");
        return Info(text, kCredCaption);
    }
    std::string text, changed, by, error;
    bool edit = false, ok;
    {
        // The block ends the wait before a message box or the dialog opens below.
        TRequestWait wait(window_);
        ok = client_.GetCredentials(customer, KeepAliveProgress(client_), text, changed, by, edit, error);
    }
    if (!ok) return Fail(error, kCredCaption);
    TCredentialsDialog dialog(window_.DialogParent(),
                              {customer, changed, by, edit, zk, client_.Vault().ZkDowngraded()}, QStr(text));
    // The dialog has its own copy by now, so the fetched one is wiped before the user starts to
    // read.
    Wipe(text);
    // A failed save runs the same dialog again with the typed text still in the box, so nothing is
    // lost. For example: save, the server refuses, the error is shown, the dialog returns, save
    // again, success, break. Cancelling, a read-only dialog or accepting an unchanged text ends
    // the loop without a request.
    while (dialog.exec() == QDialog::Accepted && edit && dialog.Modified()) {
        std::string edited = StdStr(dialog.Text());
        {
            TRequestWait wait(window_);
            ok = client_.SetCredentials(customer, edited, KeepAliveProgress(client_), changed, by, error);
        }
        Wipe(edited);
        if (ok) break;
        Fail(T("Nicht gespeichert: ") + error, kCredCaption);
    }
    // Empties the box on each way out of the loop, cancelling included.
    dialog.mmCred->clear();
}

// --- zero knowledge ---

void TCredentialsArea::ZkAnnounce() {
    std::string text;
    // Repeats until the vault has nothing left, so several notices come up in a single call.
    while (client_.Vault().TakeZkAnnouncement(text))
        MessageDlgT(kZkCaption, text, TMsgDlgType::Warning, mbOK);
}

void TCredentialsArea::ZkPrompt() {
    if (client_.Role() != "admin") return;
    const std::string mode = client_.GetZkState();
    // The wizard is offered only where it can succeed: it needs the second factor and a device
    // key, as this PC becomes the first approved one.
    if (mode == "init" && client_.CredTfa() && !client_.GetDevicePub().empty() && !ZkSetupAsked) {
        // Set before the wizard opens, because its modal dialog runs an event loop in which the
        // next refresh tick can call ZkPrompt again.
        ZkSetupAsked = true;
        ZkSetupWizard();
        return;
    }
    const int32_t waiting = client_.ZkPendingCount();
    // Asks only when the count has risen above the last one announced. With 0 shown and 2 waiting
    // it asks and remembers 2; while 2 stay waiting it keeps quiet.
    if (mode == "on" && waiting > ZkPendingShown) {
        // Stored before the box opens for the same reason as ZkSetupAsked: a tick during the box
        // must not open a second one.
        ZkPendingShown = waiting;
        std::string text =
            T("%d PC(s) warten auf die Freigabe für die Zugangsdaten der Kunden. Jetzt ansehen?");
        // A text without the placeholder is shown as it is; replacing at npos would throw.
        if (size_t at = text.find("%d"); at != std::string::npos)
            text.replace(at, 2, std::to_string(waiting));
        if (MessageDlgT(kZkCaption, text, TMsgDlgType::Information, mbYes | mbNo) == mrYes)
            ZkApprovalsDialog();
    } else if (waiting < ZkPendingShown) {
        // Follows the count down, so that later arrivals are noticed. After 2 were shown and one
        // was dealt with, this stores 1, and a new request raises the count to 2 and is announced.
        // Without this step 2 would not exceed 2.
        ZkPendingShown = waiting;
    }
}

bool TCredentialsArea::ShowRecoveryKey(const std::string& keyText, const std::string& explanation) {
    const std::string user = client_.User(), url = local_.LoginUrl;
    // The lambda holds copies of its values and builds the file text when the dialog calls it, so
    // the creation time is that of the call and not of the opening.
    TRecoveryKeyDialog dialog(window_.DialogParent(), QStr(keyText), QStr(explanation), [keyText, user, url] {
        const std::string created =
            StdStr(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm")));
        return RecoveryKeyFileText(url, created, user, keyText);
    });
    // True only if the dialog was accepted. Both callers send the new key to the server only after
    // that.
    return dialog.exec() == QDialog::Accepted;
}

bool TCredentialsArea::ZkSetupWizard() {
    if (!client_.CredTfa()) {
        Info(T("Zum Einrichten musst du mit dem zweiten Faktor (2FA) angemeldet sein."));
        return false;
    }
    std::string text, priv, error;
    // One call yields both forms of the key: text is shown to the user, priv goes into the
    // request.
    TTechClient::NewRecoveryKey(text, priv);
    const bool confirmed = ShowRecoveryKey(
        text,
        T("Zero Knowledge für Zugangsdaten wird eingerichtet: Die Zugangsdaten der Kunden werden ab jetzt "
          "nur "
          "noch auf den freigegebenen PCs ") +
            T("ver- und entschlüsselt. Der KVN-Server speichert nur noch Verschlüsseltes und kennt den "
              "Schlüssel nicht – ") +
            T("auch eine gestohlene Datenbank oder Sicherung gibt die Zugangsdaten nicht preis.") +
            "\r\n\r\n" +
            T("Dieser PC wird als erster freigegeben. Weitere PCs gibst du im Reiter „Server“ unter „Zero "
              "Knowledge für Zugangsdaten“ frei, ") +
            T("nachdem du den Prüfcode mit dem Techniker verglichen hast.") + "\r\n\r\n" +
            T("Gehen alle freigegebenen PCs verloren, hilft nur noch dieser Wiederherstellungsschlüssel. "
              "Bitte "
              "jetzt sicher aufbewahren:"));
    Wipe(text);
    // Nothing has been sent so far, so declining leaves the server's mode untouched. Going on
    // without a confirmed key would be risky, as it is the last way back when all approved PCs are
    // lost.
    if (!confirmed) {
        Wipe(priv);
        Info(T("Nicht eingerichtet – die Zugangsdaten bleiben vorerst mit dem Schlüssel des Servers "
               "verschlüsselt. ") +
             T("Einrichten lässt es sich jederzeit im Reiter „Server“ unter „Zero Knowledge für "
               "Zugangsdaten“ → "
               "„Freigaben …“ (sonst fragt der Client bei der nächsten Anmeldung wieder)."));
        return false;
    }
    bool ok;
    {
        TRequestWait wait(window_);
        ok = client_.ZkInit(priv, KeepAliveProgress(client_), error);
    }
    // Wiped before the result is looked at, so success and failure are both covered.
    Wipe(priv);
    if (ok)
        Info(T("Zero Knowledge für Zugangsdaten ist eingerichtet. Die alte Schlüsseldatei des Servers ist "
               "gelöscht; ") +
             T("Techniker-PCs erscheinen unter „Freigaben“, sobald sie die Zugangsdaten öffnen wollen."));
    else
        Fail(T("Zero Knowledge für Zugangsdaten ließ sich nicht einrichten: ") + error);
    return ok;
}

void TCredentialsArea::ZkApprovalsDialog() {
    if (client_.Role() != "admin") return;
    // An empty mode means that the server does not know the feature, unlike "init" or any other
    // mode it reports.
    if (client_.GetZkState().empty())
        return Info(T(
            "Zero Knowledge für Zugangsdaten gibt es ab KVN-Server 2.4.0. Bitte den Server aktualisieren."));
    TZkApprovalsDialog dialog(window_.DialogParent());
    // Must be set before ZkRefreshList, which does nothing without it, and reset after exec,
    // because the dialog lives on this stack frame.
    zkDialog_ = &dialog;
    // The dialog is also the context object of these connections, so they end with it.
    QObject::connect(&dialog, &TZkApprovalsDialog::ApproveRequested, &dialog, [this] { ZkApprovePc(); });
    QObject::connect(&dialog, &TZkApprovalsDialog::RevokeRequested, &dialog, [this] { ZkRevokePc(); });
    QObject::connect(&dialog, &TZkApprovalsDialog::NewRecoveryKeyRequested, &dialog,
                     [this] { ZkNewRecoveryKey(); });
    QObject::connect(&dialog, &TZkApprovalsDialog::SwitchRequested, &dialog, [this] { ZkSwitch(); });
    ZkRefreshList();
    dialog.exec();
    zkDialog_ = nullptr;
    // The administrator has just seen the list, so the requests still waiting are taken as
    // announced and ZkPrompt stays quiet until more arrive.
    ZkPendingShown = client_.ZkPendingCount();
}

void TCredentialsArea::ZkRefreshList() {
    if (zkDialog_ == nullptr) return;
    TZkDeviceArray devices;
    std::string mode, rpub, rwrapped, error;
    bool ok;
    {
        TRequestWait wait(window_);
        ok = client_.ZkList(KeepAliveProgress(client_), devices, mode, rpub, rwrapped, error);
    }
    if (zkDialog_ == nullptr) return;
    // A failed request is shown inside the dialog rather than in a box of its own.
    if (!ok) return zkDialog_->ShowFailure(error);
    zkDialog_->ShowList(mode, std::move(devices), client_.GetDevicePub(), client_.HasDataKey());
}

void TCredentialsArea::ZkApprovePc() {
    // Filled by Selected as a local value, so it stays usable while the list is refreshed.
    TZkDevice device;
    if (zkDialog_ == nullptr || !zkDialog_->Selected(device))
        return Info(T("Bitte zuerst einen PC in der Liste wählen."));
    if (device.state == "ok") return Info(T("Dieser PC ist schon freigegeben."));
    // The code comparison is what ties the request to the right person; names of PC and user alone
    // do not prove who asked.
    const std::string question =
        FillText(T("PC „%s“ von %s für die Zugangsdaten freigeben?"), {device.device, device.user}) +
        "\r\n\r\n" + T("Prüfcode:   ") + device.code + "\r\n\r\n" +
        T("Nur freigeben, wenn der Techniker genau diesen Code auf seinem Bildschirm sieht (z. B. am Telefon "
          "vergleichen). ") +
        T("Stimmt er nicht, könnte jemand anderes die Anfrage gestellt haben – dann ablehnen.");
    if (!Ask("PC freigeben", question, TMsgDlgType::Warning)) return;
    std::string error;
    bool ok;
    {
        TRequestWait wait(window_);
        // The public key identifies the PC in the request, not its display name, which two PCs
        // could share.
        ok = client_.ZkApprove(device.pub, KeepAliveProgress(client_), error);
    }
    if (!ok) Fail(T("Nicht freigegeben: ") + error);
    // Runs after a failure as well, so the list shows the server's current state.
    ZkRefreshList();
}

void TCredentialsArea::ZkRevokePc() {
    TZkDevice device;
    if (zkDialog_ == nullptr || !zkDialog_->Selected(device))
        return Info(T("Bitte zuerst einen PC in der Liste wählen."));
    // Decides between two jobs: turning down a waiting request, which needs just a confirmation,
    // and revoking an approval, which also needs a new data key.
    const bool approved = device.state == "ok";
    std::vector<std::string> kept;
    if (!approved) {
        if (!Ask("Anfrage ablehnen",
                 FillText(T("Anfrage des PCs „%s“ von %s ablehnen?"), {device.device, device.user}),
                 TMsgDlgType::Confirmation))
            return;
    } else if (device.pub == client_.GetDevicePub()) {
        // Found by public key. Revoking itself would leave this PC unable to hand out the new key.
        return Info(T("Das ist dieser PC. Die eigene Freigabe entzieht ein anderer Administrator."));
    } else if (!client_.HasDataKey()) {
        return (void)MessageDlgT(
            kZkCaption,
            "Dieser PC ist selbst nicht freigegeben und kann danach keinen neuen Schlüssel "
            "erzeugen.",
            TMsgDlgType::Warning, mbOK);
    } else if (std::string reason; !client_.Vault().ZkCanRotate(reason)) {
        // Asked before anything is revoked, so an obstacle to the key change shows up while the
        // old state is still whole. The branch after it opens the choice of PCs only once the
        // question was answered with yes.
        return Info(reason);
    } else if (!Ask("Freigabe entziehen",
                    FillText(T("Dem PC „%s“ von %s die Freigabe entziehen?"), {device.device, device.user}) +
                        "\r\n\r\n" +
                        T("Anschließend erzeugt dieser PC einen neuen Schlüssel für alle Zugangsdaten und "
                          "gibt ihn "
                          "nur den übrigen freigegebenen PCs. ") +
                        T("So nützt dem entzogenen PC auch eine früher gemachte Kopie nichts mehr."),
                    TMsgDlgType::Warning) ||
               !ChooseKeptPcs(device.pub, kept)) {
        return;
    }
    std::string error;
    bool ok;
    {
        TRequestWait wait(window_);
        ok = client_.ZkRevoke(device.pub, KeepAliveProgress(client_), error);
        // Only an approved PC makes a new data key necessary. The order matters: the approval goes
        // first, then the key is changed for the PCs in kept.
        if (ok && approved) {
            // Tries up to kRotationTries times, with 500 ms after each failure. If the first two
            // fail and the third works, ok is true after about one second of pauses.
            for (int attempt = 1; attempt <= kRotationTries; ++attempt) {
                if ((ok = client_.ZkRotate(kept, KeepAliveProgress(client_), error))) break;
                Pause(500);
            }
            // The revocation stands although the key change failed, so the message must name both
            // and tell how to start the change again.
            if (!ok)
                error = T("Die Freigabe ist entzogen, aber der neue Schlüssel ließ sich nicht setzen: ") +
                        error +
                        T(" – bitte „Entziehen“ später noch einmal für einen anderen Eintrag oder „Neuer "
                          "Wiederherstellungsschlüssel“ nutzen.");
        }
    }
    if (!ok)
        Fail(error);
    else if (approved)
        Info(T("Freigabe entzogen und neuer Schlüssel für alle Zugangsdaten gesetzt."));
    ZkRefreshList();
}

// The approved PCs but the revoked one, for the administrator to tick those that keep the key.
bool TCredentialsArea::ChooseKeptPcs(const std::string& revokedPub, std::vector<std::string>& kept) {
    TZkDeviceArray approved;
    // Works on the list the dialog loaded last and needs that dialog to be open, which ZkRevokePc
    // has checked before calling.
    for (const TZkDevice& d : zkDialog_->Devices())
        if (d.state == "ok" && d.pub != revokedPub) approved.push_back(d);
    TZkRotationDialog dialog(window_.DialogParent(), approved, client_.GetDevicePub());
    // Cancelling leaves kept untouched, and the caller then revokes nothing.
    if (dialog.exec() != QDialog::Accepted) return false;
    kept = dialog.Kept();
    return true;
}

void TCredentialsArea::ZkNewRecoveryKey() {
    if (zkDialog_ == nullptr || zkDialog_->Mode() != "on")
        return Info(T("Zero Knowledge ist nicht eingeschaltet."));
    if (!client_.HasDataKey()) return Info(T("Dieser PC ist selbst nicht freigegeben."));
    std::string text, priv, error;
    TTechClient::NewRecoveryKey(text, priv);
    const bool confirmed = ShowRecoveryKey(
        text, T("Neuer Wiederherstellungsschlüssel. Der bisherige wird damit ungültig – ") +
                  T("sinnvoll, wenn er verloren gegangen ist oder jemand ihn gesehen hat, der ihn nicht "
                    "haben soll.") +
                  "\r\n\r\n" + T("Bitte sicher aufbewahren:"));
    Wipe(text);
    // The old recovery key stays valid here, since the server has not heard of the new one.
    if (!confirmed) return Wipe(priv);
    bool ok;
    {
        TRequestWait wait(window_);
        ok = client_.ZkSetRecovery(priv, KeepAliveProgress(client_), error);
    }
    Wipe(priv);
    if (ok)
        Info(T("Neuer Wiederherstellungsschlüssel gilt ab sofort."));
    else
        Fail(error);
}

void TCredentialsArea::ZkSwitch() {
    if (zkDialog_ == nullptr) return;
    if (zkDialog_->Mode() != "on") {
        // The wizard reports its own outcome, so its result is not needed; the refresh below shows
        // the mode that applies.
        ZkSetupWizard();
    } else if (!client_.HasDataKey()) {
        return Info(
            T("Dieser PC ist selbst nicht freigegeben und kann die Zugangsdaten nicht entschlüsseln."));
    } else {
        if (!Ask("Zero Knowledge für Zugangsdaten ausschalten",
                 T("Zero Knowledge für Zugangsdaten wirklich ausschalten?") + "\r\n\r\n" +
                     T("Die Zugangsdaten werden dann wieder vom KVN-Server mit seinem eigenen Schlüssel "
                       "verschlüsselt: ") +
                     T("Wer den Server samt Schlüsseldatei in die Hände bekommt, kann sie lesen. Alle "
                       "Freigaben und "
                       "der ") +
                     T("Wiederherstellungsschlüssel entfallen."),
                 TMsgDlgType::Warning))
            return;
        std::string error;
        bool ok;
        {
            TRequestWait wait(window_);
            ok = client_.ZkOff(KeepAliveProgress(client_), error);
        }
        if (ok)
            Info(T("Zero Knowledge für Zugangsdaten ist ausgeschaltet."));
        else
            Fail(T("Nicht ausgeschaltet: ") + error);
    }
    // Reached after the wizard and after the switch-off request, whether they worked or not. The
    // short wait and the poll come before the list is loaded again.
    Pause(300);
    client_.Poll();
    ZkRefreshList();
}

void TCredentialsArea::ZkRecoverPc() {
    if (client_.Role() != "admin") return;
    if (client_.GetZkState() != "on")
        return Info(T("Zero Knowledge ist nicht eingeschaltet – es gibt nichts wiederherzustellen."));
    // Recovery serves a PC without the data key; one that has it gains nothing from this.
    if (client_.HasDataKey()) return Info(T("Dieser PC ist schon freigegeben."));
    // One empty entry for the one input field; the typed key is read back from it.
    QStringList values{QString()};
    if (!InputDialog(
            window_.DialogParent(), TQ("Wiederherstellen"),
            TQ("Mit dem Wiederherstellungsschlüssel gibst du diesen PC selbst frei – ") +
                TQ("z. B. wenn alle bisher freigegebenen PCs verloren sind. Bitte den Schlüssel (KVNZK-…) "
                   "eingeben:"),
            {TQ("Schlüssel")}, values, {false}))
        return;
    std::string typed = StdStr(values.front()), error;
    bool ok;
    {
        TRequestWait wait(window_);
        ok = client_.ZkRecover(typed, KeepAliveProgress(client_), error);
    }
    // Wiped whether or not the key was accepted, so another try means typing it again.
    Wipe(typed);
    if (ok)
        Info(T("Dieser PC ist freigegeben. Am besten jetzt unter „Freigaben …“ einen neuen "
               "Wiederherstellungsschlüssel "
               "erzeugen, ") +
             T("falls der bisherige nicht mehr sicher ist."));
    else
        Fail(T("Nicht freigegeben: ") + error);
}

}  // namespace kvn
