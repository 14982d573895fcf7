// What every account does to itself: "pass-change", "totp-begin", "totp-confirm", "totp-remove".
// The password change and the factor set-up are also served while the login asks for them first;
// each step that settles such a need is followed by a fresh "login-ok".
#include "devserver/core/handlers.h"
#include "devserver/core/server.h"
#include "devserver/core/session.h"
#include "devserver/store/timetext.h"
#include "devserver/store/totp.h"
#include "kvncryptb/hex.h"

namespace kvn::dev {

namespace {

// After a step that may have settled what the login asked for: the login answered again.
void AnswerLoginAgain(TTechSession& session, const std::string& passwordProblem) {
    if (session.NeedOpen()) AnswerLogin(session, session.User(), passwordProblem);
}

void HandlePasswordChange(TTechSession& session, const nlohmann::json& message) {
    std::string oldPassword, newPassword, error;
    if (!RequireText(session, message, "old", oldPassword) ||
        !RequireText(session, message, "new", newPassword))
        return;
    TDevServer& server = session.Server();
    bool ok = server.Accounts().ChangePassword(session.User(), oldPassword, newPassword, UnixNow(), error);
    Wipe(oldPassword);
    Wipe(newPassword);
    if (!ok) return session.SendResult(false, error);
    server.Log(session.User() + " hat das eigene Passwort geändert.");
    server.Changed();
    AnswerLoginAgain(session, {});
    session.SendResult(true, "Das Passwort ist geändert.");
}

void HandleTotpBegin(TTechSession& session, const nlohmann::json& message) {
    std::string password;
    if (!RequireText(session, message, "password", password)) return;
    TDevServer& server = session.Server();
    // The set-up a login asks for comes right after the password was typed; it sends none.
    bool allowed = (password.empty() && session.NeedOpen()) ||
                   server.Accounts().PasswordMatches(session.User(), password);
    Wipe(password);
    if (!allowed) return session.SendResult(false, "Das Passwort stimmt nicht.");
    std::string secret = NewTotpSecret();
    session.SetPendingSecret(secret);
    session.Send({{"mt", "totp-secret"}, {"secret", secret}, {"uri", TotpUri(secret, session.User())}});
    Wipe(secret);
}

void HandleTotpConfirm(TTechSession& session, const nlohmann::json& message) {
    std::string code, error;
    if (!RequireText(session, message, "code", code)) return;
    std::string secret = session.PendingSecret();
    if (secret.empty()) return session.SendResult(false, "Es wird gerade kein zweiter Faktor eingerichtet.");
    TDevServer& server = session.Server();
    bool ok = server.Accounts().ConfirmSecondFactor(session.User(), secret, code, UnixNow(), error);
    Wipe(secret);
    if (!ok) return session.SendResult(false, error);
    session.SetPendingSecret({});
    session.SetLoginFactor(true);  // a code of the new factor was just given
    server.Log(session.User() + " hat den zweiten Faktor eingerichtet.");
    server.Changed();
    SendOwnFactor(server, session.User());
    if (session.NeedOpen())
        AnswerLoginAgain(session, session.NeedPasswordProblem());
    else
        SendCredRights(session);
    session.SendResult(true,
                       "Der zweite Faktor ist eingerichtet. Ab jetzt fragt die Anmeldung nach dem Code.");
}

void HandleTotpRemove(TTechSession& session, const nlohmann::json& message) {
    std::string password, error;
    if (!RequireText(session, message, "password", password)) return;
    TDevServer& server = session.Server();
    bool ok = server.Accounts().RemoveSecondFactor(session.User(), password, error);
    Wipe(password);
    if (!ok) return session.SendResult(false, error);
    server.Log(session.User() + " hat den zweiten Faktor entfernt.");
    server.Changed();
    SendOwnFactor(server, session.User());
    session.SendResult(true, "Der zweite Faktor ist entfernt.");
}

}  // namespace

void AddOwnAccountHandlers(THandlerTable& table) {
    table.Add("pass-change", HandlePasswordChange, TServed::AlsoWhileNeed);
    table.Add("totp-begin", HandleTotpBegin, TServed::AlsoWhileNeed);
    table.Add("totp-confirm", HandleTotpConfirm, TServed::AlsoWhileNeed);
    table.Add("totp-remove", HandleTotpRemove);
}

}  // namespace kvn::dev
