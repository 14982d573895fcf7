/*
 * Runs the dialogs about the technician's own login and turns the answers into calls on the shared
 * client object. EnforceLoginRequirements loops over the server's demands and uses
 * SetupSecondFactor for the enrolment, which OwnSecondFactor also calls. Those two collect the
 * server's answer with WaitResult, while ChangeOwnPassword, the removal of a second factor and
 * PolicyDialog send their request and return without collecting one here. What is still demanded
 * is read afresh from the client, because the reader thread changes it as messages arrive.
 */
#include "clientform/accounts/ownaccount.h"

#include <QThread>

#include "clientform/accounts/accounttexts.h"
#include "clientform/accounts/policydialog.h"
#include "clientform/accounts/secondfactordialog.h"
#include "clientform/shared/hourglass.h"
#include "clientform/shared/windowservices.h"
#include "kvncryptb/hex.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/dialogs.h"
#include "kvnui/inputdialog.h"
#include "kvnui/qtext.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

constexpr int64_t kAnswerWaitMs = 15000;

// Waits in 50 ms steps while the condition holds, at most steps of them. The reader thread files
// what the server sends meanwhile.
template <typename TCondition>
void WaitWhile(TCondition condition, int steps) {
    // The condition is tested before each sleep, so one that is already false costs no time. The
    // sleep blocks the calling thread without running its event loop, so keep the number of steps
    // small.
    for (int i = 0; i < steps && condition(); ++i) QThread::msleep(50);
}

}  // namespace

// Both references are kept, not owned, so the client and the window services must outlive this
// object.
TOwnAccount::TOwnAccount(TTechClient& client, TWindowServices& window) : client_(client), window_(window) {}

// Each pass looks at the current demands again: a password demand is settled first and leads back
// to the top, and only then is the second factor handled. The password from the login serves as
// the old password, so the user need not type it again.
bool TOwnAccount::EnforceLoginRequirements(const std::string& password) {
    while (true) {
        if (client_.NeedPassword()) {
            const std::string text = NewPasswordReason(client_.NeedWhy()) +
                                     T(" Bitte jetzt ein neues Passwort setzen - vorher gibt der Server ") +
                                     T("keinen Zugang.\r\nRegeln: ") + PolicyRuleText(client_.GetPolicy()) +
                                     ".";
            // Built anew in each pass, so the dialog reopens with empty fields after a mismatch or
            // a refusal.
            QStringList values{QString(), QString()};
            if (!InputDialog(window_.DialogParent(), TQ("Neues Passwort erforderlich"), QStr(text),
                             {TQ("Neues Passwort"), TQ("Neues Passwort wiederholen")}, values, {true, true}))
                return false;
            // Compared before anything is sent, so a typing mistake costs no request to the
            // server.
            if (values[0] != values[1]) {
                MessageDlgT("Passwort", "Die beiden Passwörter stimmen nicht überein.", TMsgDlgType::Error,
                            mbOK);
                continue;
            }
            std::string newPassword = StdStr(values[0]);
            bool ok = false;
            std::string answer;
            {
                // The block ends the hourglass before a message box can open.
                THourglass wait;
                client_.ChangePassword(password, newPassword);
                Wipe(newPassword);
                // ok starts as false, so a wait that leaves it unset is handled like a refusal.
                client_.WaitResult(ok, answer, kAnswerWaitMs);
                // The success answer and the updated demand can arrive separately. The pause lets
                // the reader thread file the update, otherwise the next pass could still see the
                // old demand and ask for a password again.
                if (ok) QThread::msleep(300);
            }
            if (ok) continue;
            MessageDlgT("Passwort", WithSharpS(answer), TMsgDlgType::Error, mbOK);
            // A refusal with the login still standing asks again; once the login is gone another
            // try is pointless.
            if (!client_.LoggedIn()) return false;
            continue;
        }
        if (client_.NeedTotp()) {
            MessageDlgT("Zweiter Faktor erforderlich",
                        T("Die Richtlinie dieses Servers verlangt für dein Konto einen zweiten Faktor ") +
                            T("(Code aus einer Authenticator-App, z. B. Microsoft Authenticator).\r\n\r\n") +
                            T("Im nächsten Schritt richtest du ihn ein - halte dein Handy bereit."),
                        TMsgDlgType::Information, mbOK);
            if (!SetupSecondFactor({})) return false;
        }
        // Gives the cleared demands up to 100 x 50 ms = 5 s to arrive after a set-up. With nothing
        // demanded the first test fails and there is no wait; a lost login ends it early.
        WaitWhile([this] { return (client_.NeedPassword() || client_.NeedTotp()) && client_.LoggedIn(); },
                  100);
        // A demand that still stands after the wait makes the result false; it does not start
        // another round.
        return client_.LoggedIn() && !client_.NeedPassword() && !client_.NeedTotp();
    }
}

bool TOwnAccount::SetupSecondFactor(const std::string& password) {
    std::string secret, uri, error;
    bool begun;
    {
        THourglass wait;
        begun = client_.BeginTotp(password, secret, uri, error);
    }
    if (!begun) {
        MessageDlgT("Zweiter Faktor", error, TMsgDlgType::Error, mbOK);
        return false;
    }
    // The dialog puts the secret and the link into its own widgets while it is constructed, so
    // both strings can be wiped before it is shown.
    TSecondFactorDialog dialog(window_.DialogParent(), secret, uri);
    Wipe(secret);
    Wipe(uri);
    // The same dialog object is shown again after a refusal, so the user retries with the secret
    // already scanned and no new one is requested.
    while (dialog.exec() == QDialog::Accepted) {
        bool ok = false;
        std::string answer;
        {
            THourglass wait;
            client_.ConfirmTotp(StdStr(dialog.Code()));
            client_.WaitResult(ok, answer, kAnswerWaitMs);
        }
        if (ok) {
            MessageDlgT("Zweiter Faktor", answer, TMsgDlgType::Information, mbOK);
            return true;
        }
        dialog.ShowRefusal(TQ(answer));
        // The refusal is already in the dialog for its next showing, but without a login the loop
        // ends and the result is false.
        if (!client_.LoggedIn()) break;
    }
    return false;
}

void TOwnAccount::ChangeOwnPassword() {
    const std::string text = T("Neues Passwort: ") + PolicyRuleText(client_.GetPolicy()) + ".";
    QStringList values{QString(), QString(), QString()};
    if (!InputDialog(window_.DialogParent(), TQ("Mein Passwort ändern"), QStr(text),
                     {TQ("Bisheriges Passwort"), TQ("Neues Passwort"), TQ("Neues Passwort wiederholen")},
                     values, {true, true, true}))
        return;
    if (values[1] != values[2]) {
        MessageDlgT("Konten", "Die beiden neuen Passwörter stimmen nicht überein.", TMsgDlgType::Error, mbOK);
        return;
    }
    std::string oldPassword = StdStr(values[0]), newPassword = StdStr(values[1]);
    // The outcome is not awaited here, so returning from this method does not mean that the
    // password was changed.
    client_.ChangePassword(oldPassword, newPassword);
    Wipe(oldPassword);
    Wipe(newPassword);
}

void TOwnAccount::OwnSecondFactor() {
    const TPolicy policy = client_.GetPolicy();
    if (policy.tfa == "off") {
        MessageDlgT("Zweiter Faktor", "Der zweite Faktor ist auf diesem Server abgeschaltet (Richtlinie).",
                    TMsgDlgType::Information, mbOK);
        return;
    }
    // Stays false when no second factor exists yet, which leads straight to the set-up below.
    bool remove = false;
    if (client_.OwnTfa()) {
        int answer;
        // When the policy demands the factor for this role, the box has no button for mrNo, so the
        // removal cannot be chosen.
        if (SecondFactorRequired(policy, client_.Role())) {
            answer = QuestionDlgT(
                "Zweiter Faktor",
                T("Für dein Konto ist ein zweiter Faktor eingerichtet. Die Richtlinie verlangt ihn, ") +
                    T("entfernen geht daher nicht.\r\n\r\nNeu einrichten (z. B. für ein neues Handy)? "
                      "Der bisherige Eintrag in der App wird damit ungültig."),
                TMsgDlgType::Confirmation, {{TQ("Neu einrichten"), mrYes}, {TQ("Abbrechen"), mrCancel}});
        } else {
            answer = QuestionDlgT(
                "Zweiter Faktor",
                T("Für dein Konto ist ein zweiter Faktor eingerichtet.\r\n\r\n") +
                    T("Neu einrichten (z. B. für ein neues Handy) oder entfernen?"),
                TMsgDlgType::Confirmation,
                {{TQ("Neu einrichten"), mrYes}, {TQ("Entfernen"), mrNo}, {TQ("Abbrechen"), mrCancel}});
        }
        // Cancelling ends here, before the password is asked for.
        if (answer != mrYes && answer != mrNo) return;
        remove = answer == mrNo;
    }
    QStringList values{QString()};
    if (!InputDialog(window_.DialogParent(), TQ("Zweiter Faktor"),
                     TQ("Zur Sicherheit bitte dein Passwort noch einmal eingeben."), {TQ("Mein Passwort")},
                     values, {true}))
        return;
    std::string password = StdStr(values[0]);
    if (remove)
        client_.RemoveTotp(password);
    else
        SetupSecondFactor(password);
    Wipe(password);
}

void TOwnAccount::PolicyDialog() {
    const TPolicy current = client_.GetPolicy();
    TPolicyDialog dialog(window_.DialogParent(), current);
    if (dialog.exec() != QDialog::Accepted) return;
    const TPolicy edited = dialog.Edited();
    // Only the step from another mode to "off" asks: "admin" to "off" does, "off" to "off" does
    // not. An answer other than yes drops the whole edit, including changed password rules.
    if (edited.tfa == "off" && current.tfa != "off" &&
        MessageDlgT(
            "Zweiter Faktor",
            "Zweiten Faktor wirklich abschalten? Die Anmeldung fragt dann bei niemandem mehr nach dem Code.",
            TMsgDlgType::Warning, mbYes | mbNo, mrNo) != mrYes)
        return;
    client_.SetPolicy(edited);
}

}  // namespace kvn
