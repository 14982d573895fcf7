/*
 * Leads the user from a server address to a completed login, repeating the dialogs until it
 * succeeds or the user gives up. Each attempt connects and checks the server's key before a
 * password or set-up code is sent. A server that reports NeedsSetup goes through the set-up loop,
 * any other through password, optional code and account requirements. The steps share the
 * connection held by client_ and the values in local_, which change in memory during the attempts;
 * the login settings are handed over for saving only after success.
 */
#include "clientform/login/loginflow.h"

#include <QLineEdit>

#include "clientform/accounts/ownaccount.h"
#include "clientform/login/logindialogs.h"
#include "clientform/shared/hourglass.h"
#include "clientform/shared/localsettings.h"
#include "kvncryptb/securechannel.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/dialogs.h"
#include "kvnui/inputdialog.h"
#include "kvnui/qtext.h"
#include "techclient/portmemory.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

const char* const kRequirementsRefused =
    "Anmeldung abgebrochen: Der Server verlangt erst ein neues Passwort bzw. den zweiten Faktor.";

// Any result other than mrYes counts as a refusal.
bool Yes(const std::string& caption, const std::string& text, TMsgDlgType type, int defaultResult = mrNone) {
    return MessageDlgT(caption, text, type, mbYes | mbNo, defaultResult) == mrYes;
}

}  // namespace

// Keeps references to the client, the settings and the account object, so all three have to
// outlive the flow.
TLoginFlow::TLoginFlow(TTechClient& client, TLocalSettings& local, QWidget* dialogParent,
                       TOwnAccount& ownAccount, std::function<void()> loggedIn)
    : client_(client),
      local_(local),
      dialogParent_(dialogParent),
      ownAccount_(ownAccount),
      loggedIn_(std::move(loggedIn)) {}

// Returns true only after SaveLoginSettings has run, and false when the user leaves a dialog. The
// reason for a failed attempt is carried in message into the next dialog.
bool TLoginFlow::RunLogin(const QString& startMessage) {
    QString message = startMessage;
    // A remembered address is tried once before the first dialog, to find out whether the server
    // needs setting up. Without an address the dialog comes first.
    bool autoTry = !local_.Values.ServerUrl.empty();
    while (true) {
        if (autoTry) {
            autoTry = false;
            QString error;
            if (ConnectAndTrust(error)) {
                if (client_.NeedsSetup()) {
                    const int setup = RunSetup(message);
                    // Result 2 matches neither line and falls through to the login dialog, which
                    // shows the message RunSetup left.
                    if (setup == 1) return SaveLoginSettings(), true;
                    if (setup == 0) return false;
                } else {
                    client_.Disconnect();  // only the trust check; the dialog connects again
                }
            } else if (!error.isEmpty()) {
                message = error;
            }
        }

        TLoginDialog dialog(dialogParent_, QStr(local_.Values.ServerUrl), QStr(local_.Values.UserName),
                            message);
        if (dialog.exec() != TLoginFrame::Ok) return false;
        // Stored before connecting because ConnectAndTrust reads the address from here, and so
        // that the next dialog shows what was typed.
        local_.Values.ServerUrl = StdStr(dialog.edtServer->text().trimmed());
        local_.Values.UserName = StdStr(dialog.edtUser->text().trimmed());

        QString error;
        if (!ConnectAndTrust(error)) {
            message = error;
            OfferPreviousAddress(error, message);
            continue;
        }
        if (client_.NeedsSetup()) {
            message.clear();
            const int setup = RunSetup(message);
            if (setup == 1) return SaveLoginSettings(), true;
            if (setup == 0) return false;
            continue;
        }

        const std::string password = StdStr(dialog.edtPassword->text());
        std::string err;
        bool ok;
        {
            THourglass wait;
            ok = client_.Login(local_.Values.UserName, password, err);
        }
        // A login can fail merely because a code is still due. A rejected code is asked for again,
        // with the error in front of the prompt, for as long as the client awaits one.
        while (!ok && client_.AwaitingCode()) {
            QStringList values{QString()};
            const std::string prompt = (err.empty() ? std::string() : err + " ") +
                                       T("Bitte den 6-stelligen Code für „KVN“ aus der Authenticator-App (z. "
                                         "B. Microsoft Authenticator) eingeben.");
            if (!InputDialog(dialogParent_, TQ("Zweiter Faktor"), QStr(prompt), {TQ("Code")}, values,
                             {false})) {
                // Cancelling leaves ok false, so the new err becomes the message of the next login
                // dialog.
                client_.Disconnect();
                err = T("Anmeldung abgebrochen.");
                break;
            }
            THourglass wait;
            ok = client_.LoginCode(StdStr(values[0].trimmed()), err);
        }
        // An accepted password is not enough: if the account requirements are not met, the login
        // is undone before loggedIn_ can run.
        if (ok && !ownAccount_.EnforceLoginRequirements(password)) {
            client_.Disconnect();
            ok = false;
            err = T(kRequirementsRefused);
        }
        if (ok) {
            SaveLoginSettings();
            return true;
        }
        message = QStr(err);
    }
}

// On true the client is connected to local_.Values.ServerUrl and local_.ServerKey holds the
// accepted key. On false, trustRefused_ tells a refusal by the user from a failed connection.
bool TLoginFlow::ConnectAndTrust(QString& error) {
    error.clear();
    trustRefused_ = false;
    std::string serverKey, err;
    bool connected;
    // The ports this server's targets had last time, for the forwards of this login.
    client_.SetPortMemory(LoadPortMemory(local_.IniPath, local_.Values.ServerUrl, PortMemoryToday()));
    {
        THourglass wait;
        connected = client_.Connect(local_.Values.ServerUrl, serverKey, err);
    }
    if (!connected) return error = QStr(err), false;

    std::string known = ReadKnownServerKey(local_.IniPath, local_.Values.ServerUrl);
    // A key equal to the stored one passes without a question, a different one needs the warning
    // confirmed, and a missing one leads to the first-connection question below.
    if (!known.empty() && known != serverKey) {
        // The connection is closed while the user decides, which is why a yes has to connect
        // again.
        client_.Disconnect();
        const std::string text =
            T("Unter dieser Adresse meldet sich ein ANDERER Server als beim letzten Mal.") + "\r\n\r\n" +
            T("Fingerabdruck jetzt:    ") + ServerFingerprint(serverKey) + "\r\n" +
            T("Fingerabdruck bisher:   ") + ServerFingerprint(known) + "\r\n\r\n" +
            T("Das ist nur in Ordnung, wenn der Server neu aufgesetzt wurde. Im Zweifel abbrechen und "
              "beim Administrator nachfragen. Trotzdem diesem Server vertrauen?");
        // "Nein" is the default: one Return must not trust an impostor.
        if (!Yes("Anderer Server", text, TMsgDlgType::Warning, mrNo)) {
            trustRefused_ = true;
            return error =
                       TQ("Anmeldung abgebrochen: der Server hat sich nicht als der bekannte ausgewiesen."),
                   false;
        }
        // Emptied so that the question below follows as well: the new connection fills serverKey
        // again, and that fingerprint is the one to be confirmed and stored.
        known.clear();
        THourglass wait;
        if (!client_.Connect(local_.Values.ServerUrl, serverKey, err)) return error = QStr(err), false;
    }
    if (known.empty()) {
        const std::string text =
            T("Erste Verbindung zu diesem Server.") + "\r\n\r\n" + T("Fingerabdruck:   ") +
            ServerFingerprint(serverKey) + "\r\n\r\n" +
            T("Stimmt er mit dem Fingerabdruck überein, den der Server beim Start anzeigt "
              "(oder den dir der Administrator genannt hat)?");
        if (!Yes("Server bestätigen", text, TMsgDlgType::Confirmation)) {
            client_.Disconnect();
            trustRefused_ = true;
            return error = TQ("Anmeldung abgebrochen: Fingerabdruck nicht bestätigt."), false;
        }
        // Written only after a yes, so a refused key never replaces the stored one.
        WriteKnownServerKey(local_.IniPath, local_.Values.ServerUrl, serverKey);
    }
    local_.ServerKey = serverKey;
    return true;
}

// Offers the old address only if the pushed one failed. With PrevUrl A and PushedUrl B, a failure
// at B brings the question; a failure at A or at some C does not, nor does a refused fingerprint.
void TLoginFlow::OfferPreviousAddress(const QString& error, QString& message) {
    const TClientSettings& s = local_.Values;
    if (trustRefused_ || s.PrevUrl.empty() || !SameAddress(s.ServerUrl, s.PushedUrl) ||
        SameAddress(s.ServerUrl, s.PrevUrl))
        return;
    const std::string text = T("Die neue Serveradresse") + "\r\n    " + s.ServerUrl + "\r\n" +
                             T("ist nicht erreichbar:") + "\r\n" + StdStr(error) + "\r\n\r\n" +
                             T("Stattdessen die bisherige Adresse verwenden?") + "\r\n    " + s.PrevUrl;
    if (!Yes("Server nicht erreichbar", text, TMsgDlgType::Warning)) return;
    // Changed in memory only; the login dialog then opens with this address. After a no, message
    // keeps the connection error.
    local_.Values.ServerUrl = s.PrevUrl;
    message = TQ("Bisherige Serveradresse eingetragen - bitte noch einmal anmelden.");
}

// Returns 1 when set up and logged in, 0 when the user quits, and 2 to go back to the login dialog
// with message as its text.
int TLoginFlow::RunSetup(QString& message) {
    QString code, user = QStr(local_.Values.UserName);
    client_.Disconnect();  // the dialog reconnects when the user confirms
    while (true) {
        TSetupDialog dialog(dialogParent_, QStr(local_.Values.ServerUrl), code, user, message);
        const int result = dialog.exec();
        // Read before the result is looked at, so code and user name survive a failed round; the
        // passwords have to be typed again.
        code = dialog.edtCode->text().trimmed();
        user = dialog.edtUser->text().trimmed();
        if (result == TLoginFrame::Retry) return message.clear(), 2;
        if (result != TLoginFrame::Ok) return 0;

        if (code.isEmpty()) {
            message = TQ("Bitte den Einrichtungscode eingeben.");
            continue;
        }
        if (user.isEmpty()) {
            message = TQ("Bitte einen Benutzernamen eingeben.");
            continue;
        }
        const QString password = dialog.edtPassword->text();
        if (password != dialog.edtPassword2->text()) {
            message = TQ("Die beiden Passwörter stimmen nicht überein.");
            continue;
        }
        QString error;
        if (!ConnectAndTrust(error)) {
            message = error;
            continue;
        }
        // The server may have been set up by someone else while the dialog was open, so this is
        // asked again on the new connection.
        if (!client_.NeedsSetup()) {
            client_.Disconnect();
            message = TQ("Der Server ist inzwischen eingerichtet – bitte anmelden.");
            return 2;
        }
        std::string err;
        bool ok;
        {
            THourglass wait;
            ok = client_.Setup(StdStr(code), StdStr(user), StdStr(password), err);
        }
        if (ok) {
            local_.Values.UserName = StdStr(user);
            const std::string mode = client_.GetPolicy().tfa;
            // Both modes cover the account just created, as it is an administrator. One that
            // already has a second factor is not asked.
            if ((mode == "all" || mode == "admin") && !client_.OwnTfa())
                ownAccount_.SetupSecondFactor(StdStr(password));
            // A set-up that was cancelled leaves the server waiting for it: the same questions as
            // after a login, else back to the login dialog.
            if (!ownAccount_.EnforceLoginRequirements(StdStr(password))) {
                client_.Disconnect();
                message = TQ(kRequirementsRefused);
                return 2;
            }
            return 1;
        }
        // The next round connects afresh, so the failed attempt must not leave its connection
        // open.
        client_.Disconnect();
        message = QStr(err);
    }
}

// Needs a logged-in client. The port is taken over before saving so that it is included, and
// loggedIn_ comes last so that it finds the settings complete. The free function needs its ::kvn::
// prefix because this member hides it.
void TLoginFlow::SaveLoginSettings() {
    local_.Values.FirstPort = client_.FirstPort();
    ::kvn::SaveLoginSettings(local_.IniPath, local_.Values);
    local_.LoginUrl = local_.Values.ServerUrl;
    loggedIn_();
}

}  // namespace kvn
