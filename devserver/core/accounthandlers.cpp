// What administrators do to accounts and the policy: "user-set", "user-del", "user-cred",
// "user-totp-reset", "user-unlock", "policy-set". Others get a refusal; each change is answered
// by a "result" and shows in the next state.
#include "devserver/core/handlers.h"
#include "devserver/core/server.h"
#include "devserver/core/session.h"
#include "devserver/store/asciitext.h"
#include "devserver/store/timetext.h"
#include "kvnupdate/policyjson.h"

namespace kvn::dev {

namespace {

// Stands first in the condition of each account handler, so a caller without the admin role is
// turned away before the message's members are looked at.
bool AccountsAdmin(TTechSession& session) {
    return AdminOnly(session, "Nur Administratoren dürfen Konten verwalten.");
}

// Ends every connection of the account: it has to log in again with what was changed.
void DropSessionsOf(TDevServer& server, const std::string& name) {
    // Connections that have not logged in yet are passed over. Names are compared without regard
    // to ASCII case, so a change to "Anna" also ends a session opened as "anna".
    for (auto& s : server.Sessions())
        if (s->LoggedIn() && SameAsciiNoCase(s->User(), name)) s->Drop();
}

// Common end of the handlers here. Success is logged with the administrator's name and announced
// through Changed() before the answer goes out; a failure only sends its text to the requester and
// leaves log and state alone.
void Report(TTechSession& session, bool ok, const std::string& text) {
    TDevServer& server = session.Server();
    if (ok) {
        server.Log(session.User() + ": " + text);
        server.Changed();
    }
    session.SendResult(ok, text);
}

void HandleUserSet(TTechSession& session, const nlohmann::json& message) {
    std::string name, pass, role, error;
    if (!AccountsAdmin(session) || !RequireText(session, message, "name", name) ||
        !RequireText(session, message, "pass", pass) || !RequireText(session, message, "role", role))
        return;
    // Trimmed before first use, so the store, the session search and the answer all work with the
    // same name: " anna " becomes "anna".
    name = TrimBlanks(name);
    bool created = false;
    TDevServer& server = session.Server();
    if (!server.Accounts().SetUser(name, pass, role, UnixNow(), created, error))
        return Report(session, false, error);
    // A newly created account has no sessions to end; only a changed one can still be in use with
    // the old password or role.
    if (!created) DropSessionsOf(server, name);
    Report(session, true, (created ? "Konto " + name + " angelegt." : "Konto " + name + " geändert."));
}

void HandleUserDelete(TTechSession& session, const nlohmann::json& message) {
    std::string name, error;
    if (!AccountsAdmin(session) || !RequireText(session, message, "name", name)) return;
    TDevServer& server = session.Server();
    if (!server.Accounts().Delete(name, session.User(), error)) return Report(session, false, error);
    // Dropped only after the deletion succeeded, so that a client reconnecting at once no longer
    // finds the account.
    DropSessionsOf(server, name);
    Report(session, true, "Konto " + name + " gelöscht.");
}

void HandleUserRights(TTechSession& session, const nlohmann::json& message) {
    std::string name, error;
    // A cfg of -1 stands for "not given". The member is optional, but if present it has to be an
    // integer.
    int32_t right = 0, cfg = -1;
    if (!AccountsAdmin(session) || !RequireText(session, message, "name", name) ||
        !RequireInt(session, message, "right", right) ||
        (message.contains("cfg") && !RequireInt(session, message, "cfg", cfg)))
        return;
    // Keeps -1 reserved for "not given": -5 becomes 0, while an explicit -1 acts like a missing
    // member.
    if (cfg < -1) cfg = 0;
    TDevServer& server = session.Server();
    bool ok = server.Accounts().SetRights(name, right, cfg, error);
    // New rights are pushed to the account's open sessions, which stay logged in, unlike after
    // "user-set".
    if (ok)
        for (auto& s : server.Sessions())
            if (s->LoggedIn() && SameAsciiNoCase(s->User(), name)) SendCredRights(*s);
    Report(session, ok, ok ? "Rechte von " + name + " geändert." : error);
}

void HandleUserTotpReset(TTechSession& session, const nlohmann::json& message) {
    std::string name, error;
    if (!AccountsAdmin(session) || !RequireText(session, message, "name", name)) return;
    TDevServer& server = session.Server();
    if (!server.Accounts().ResetSecondFactor(name, error)) return Report(session, false, error);
    // Has to follow the reset, because SendOwnFactor reads the account from the store again and
    // reports what it finds there.
    SendOwnFactor(server, name);
    Report(session, true, "Zweiter Faktor von " + name + " zurückgesetzt.");
}

void HandleUserUnlock(TTechSession& session, const nlohmann::json& message) {
    std::string name, error;
    if (!AccountsAdmin(session) || !RequireText(session, message, "name", name)) return;
    bool ok = session.Server().Accounts().Unlock(name, error);
    Report(session, ok, ok ? "Konto " + name + " entsperrt." : error);
}

void HandlePolicySet(TTechSession& session, const nlohmann::json& message) {
    if (!AdminOnly(session, "Nur Administratoren dürfen die Richtlinie ändern.")) return;
    // Members left out keep their current values; everything is brought into range.
    TAccountStore& accounts = session.Server().Accounts();
    // The current policy is passed along as the base for members the message lacks.
    accounts.SetPolicy(kvn::PolicyFromJson(message, accounts.Policy()));
    Report(session, true, "Richtlinie gespeichert.");
}

}  // namespace

// Tells each open session of the account whether a second factor is set, which is the case when
// the stored totp is not empty. An unknown name sends nothing.
void SendOwnFactor(TDevServer& server, const std::string& name) {
    std::optional<TAccount> account = server.Accounts().Find(name);
    if (!account) return;
    for (auto& s : server.Sessions())
        if (s->LoggedIn() && SameAsciiNoCase(s->User(), name))
            s->Send({{"mt", "me"}, {"tfa", !account->totp.empty()}});
}

void AddAccountHandlers(THandlerTable& table) {
    table.Add("user-set", HandleUserSet);
    table.Add("user-del", HandleUserDelete);
    table.Add("user-cred", HandleUserRights);
    table.Add("user-totp-reset", HandleUserTotpReset);
    table.Add("user-unlock", HandleUserUnlock);
    table.Add("policy-set", HandlePolicySet);
}

}  // namespace kvn::dev
