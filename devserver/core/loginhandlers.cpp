// First-time set-up and login: "setup", "login", "login-code".
#include "devserver/core/handlers.h"
#include "devserver/core/server.h"
#include "devserver/core/session.h"
#include "devserver/store/asciitext.h"
#include "devserver/store/policyjson.h"
#include "devserver/store/timetext.h"

namespace kvn::dev {

namespace {

// Wrong set-up codes one connection may send; then it is ended.
constexpr int kWrongSetupCodesPerConnection = 3;

void Refuse(TTechSession& session, const std::string& reason) {
    session.Send({{"mt", "login-fail"}, {"reason", reason}});
}

bool AlreadyLoggedIn(TTechSession& session) {
    if (!session.LoggedIn()) return false;
    session.SendError("Bereits angemeldet.");
    return true;
}

// What the account has to do before anything else: a new password when the one just typed breaks
// the policy or has expired, a second factor when the policy asks for one it does not have.
nlohmann::json Need(const TAccount& account, const TPolicy& policy, const std::string& passwordProblem,
                    int64_t now) {
    bool expired = policy.maxAge > 0 && now - account.pwChanged > int64_t{policy.maxAge} * 86400;
    std::string why = !passwordProblem.empty() ? passwordProblem
                      : expired ? "Das Passwort ist aelter als " + std::to_string(policy.maxAge) + " Tage."
                                : std::string();
    return {{"pass", !why.empty()},
            {"totp", SecondFactorRequired(policy, account.role) && account.totp.empty()},
            {"why", why}};
}

// Logs a refusal. Only names of accounts appear: an unknown name is whatever was typed into the
// user field, a password or forged output lines among it, and the log goes to every technician.
void LogRefusal(TDevServer& server, const TLoginCheck& check) {
    server.Log(check.name.empty() ? "Anmeldung mit einem unbekannten Konto abgelehnt."
                                  : "Anmeldung als " + check.name + " abgelehnt: " + check.reason);
}

void HandleSetup(TTechSession& session, const nlohmann::json& message) {
    std::string code, user, pass, error;
    if (AlreadyLoggedIn(session) || !RequireText(session, message, "code", code) ||
        !RequireText(session, message, "user", user) || !RequireText(session, message, "pass", pass))
        return;
    switch (session.Server().RunSetup(code, user, pass, error)) {
        case TSetupStep::Done:
            return AnswerLogin(session, TrimBlanks(user), {});
        case TSetupStep::WrongCode:
            if (session.CountWrongSetupCode() >= kWrongSetupCodesPerConnection) {
                Refuse(session, "Zu viele falsche Einrichtungscodes. Die Verbindung wird getrennt.");
                return session.Drop();
            }
            return Refuse(session, error);
        case TSetupStep::Refused:
            return Refuse(session, error);
    }
}

void HandleLogin(TTechSession& session, const nlohmann::json& message) {
    std::string user, pass;
    if (AlreadyLoggedIn(session) || !RequireText(session, message, "user", user) ||
        !RequireText(session, message, "pass", pass))
        return;
    TAccountStore& accounts = session.Server().Accounts();
    TLoginCheck check = accounts.CheckPassword(user, pass, UnixNow());
    std::string problem = PasswordProblem(accounts.Policy(), pass);
    switch (check.step) {
        case TLoginStep::Ok:
            return AnswerLogin(session, check.name, problem);
        case TLoginStep::NeedCode:
            session.AwaitCode(check.name, problem);
            session.Send({{"mt", "login-2fa"}});
            return;
        default:
            LogRefusal(session.Server(), check);
            return Refuse(session, check.reason);
    }
}

void HandleLoginCode(TTechSession& session, const nlohmann::json& message) {
    std::string code, user, problem;
    if (AlreadyLoggedIn(session) || !RequireText(session, message, "code", code)) return;
    if (!session.AwaitingCode(user, problem)) return Refuse(session, "Es wird kein Code erwartet.");
    TAccountStore& accounts = session.Server().Accounts();
    TLoginCheck check = accounts.CheckCode(user, code, UnixNow());
    switch (check.step) {
        case TLoginStep::Ok:
            session.SetLoginFactor(true);
            return AnswerLogin(session, check.name, problem);
        case TLoginStep::WrongCode:
            session.Send({{"mt", "login-2fa"}, {"retry", true}});
            return;
        default:
            session.AwaitCode({}, {});
            LogRefusal(session.Server(), check);
            return Refuse(session, check.reason);
    }
}

}  // namespace

void AnswerLogin(TTechSession& session, const std::string& name, const std::string& passwordProblem) {
    TDevServer& server = session.Server();
    std::optional<TAccount> account = server.Accounts().Find(name);
    if (!account) return Refuse(session, "Das Konto gibt es nicht mehr.");
    int64_t now = UnixNow();
    TPolicy policy = server.Accounts().Policy();
    server.Accounts().MarkActive(account->name, now);
    nlohmann::json ok = {{"mt", "login-ok"},
                         {"user", account->name},
                         {"role", account->role},
                         {"policy", PolicyToJson(policy)},
                         {"tfa", !account->totp.empty()},
                         {"need", Need(*account, policy, passwordProblem, now)}};
    ok.update(server.LoginSettings(account->role == "admin"));
    // The folders are read again at every login, so a build dropped in is offered at once.
    nlohmann::json update;
    std::string why;
    if (server.Transfers().UpdateOffer(update, why))
        ok["update"] = std::move(update);
    else
        server.Print(why);
    server.Transfers().Apps().Rescan();
    session.CompleteLogin(account->name, account->role, ok, passwordProblem);
    SendCredRights(session);
}

void AddLoginHandlers(THandlerTable& table) {
    table.Add("setup", HandleSetup, TServed::Always);
    table.Add("login", HandleLogin, TServed::Always);
    table.Add("login-code", HandleLoginCode, TServed::Always);
}

}  // namespace kvn::dev
