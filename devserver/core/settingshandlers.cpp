// The server's own settings, administrators only: "server-url-set", "server-lang-set",
// "server-name-set". Each is answered by a "result"; the new values show in the next state and
// in later "login-ok"s.
#include "devserver/core/handlers.h"
#include "devserver/core/server.h"
#include "devserver/core/session.h"

namespace kvn::dev {

namespace {

// Shared by all three handlers as the refusal text they hand to AdminOnly.
constexpr const char* kNotAdmin = "Nur Administratoren dürfen die Servereinstellungen ändern.";

// Only a change that was made is logged, under the user's name; a refusal goes to the asking
// session alone.
void Report(TTechSession& session, bool ok, const std::string& text) {
    if (ok) session.Server().Log(session.User() + ": " + text);  // Log sends the state
    session.SendResult(ok, text);
}

// The checks run left to right, so someone who is no administrator is stopped before the message's
// "url" is looked at. When the store refuses the value, its own error text becomes the result.
void HandleServerUrl(TTechSession& session, const nlohmann::json& message) {
    std::string url, error;
    if (!AdminOnly(session, kNotAdmin) || !RequireText(session, message, "url", url)) return;
    TServerSettingsStore& settings = session.Server().Settings();
    if (!settings.SetTechUrl(url, error)) return Report(session, false, error);
    // Read back from the store rather than taken from the message, so the answer names the value
    // now in force. An empty one picks the text that no new address is announced.
    const std::string now = settings.Get().techUrl;
    Report(session, true,
           now.empty() ? "Es wird keine neue Serveradresse mehr mitgeteilt."
                       : "Neue Serveradresse " + now + " wird allen KVN-Clients mitgeteilt.");
}

// Unlike the other two handlers, this one first asks whether the ServerLang feature is offered,
// ahead of the administrator check.
void HandleServerLang(TTechSession& session, const nlohmann::json& message) {
    std::string lang, error;
    if (!Offered(session, TFeature::ServerLang, message) || !AdminOnly(session, kNotAdmin) ||
        !RequireText(session, message, "lang", lang))
        return;
    if (!session.Server().Settings().SetServerLang(lang, error)) return Report(session, false, error);
    // Which languages are valid is left to the store; here everything but "en" reads as German.
    Report(session, true,
           lang == "en" ? "Standardsprache ist jetzt English." : "Standardsprache ist jetzt Deutsch.");
}

// Same course as the address: check, store, read back, and an empty name is reported as removed.
void HandleServerName(TTechSession& session, const nlohmann::json& message) {
    std::string name, error;
    if (!AdminOnly(session, kNotAdmin) || !RequireText(session, message, "name", name)) return;
    TServerSettingsStore& settings = session.Server().Settings();
    if (!settings.SetServerNameOwn(name, error)) return Report(session, false, error);
    const std::string now = settings.Get().serverNameOwn;
    Report(session, true, now.empty() ? "Anzeigename entfernt." : "Anzeigename ist jetzt " + now + ".");
}

}  // namespace

void AddSettingsHandlers(THandlerTable& table) {
    table.Add("server-url-set", HandleServerUrl);
    table.Add("server-lang-set", HandleServerLang);
    table.Add("server-name-set", HandleServerName);
}

}  // namespace kvn::dev
