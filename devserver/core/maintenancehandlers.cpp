// Customer maintenance: "cust-config" (administrators or the app-settings right), "cust-rename",
// "cust-appupdate" and "cust-move" (administrators). Each is answered by a "result"; the effect
// shows in the next state; the changes of one customer go into its customer log.
#include "devserver/core/handlers.h"
#include "devserver/core/server.h"
#include "devserver/core/session.h"
#include "devserver/store/timetext.h"

namespace kvn::dev {

namespace {

// Success is logged under the technician's name and reported as a change before the result goes
// out; a refusal skips both, so it leaves no log line and reaches only the session that asked. The
// same text serves as log line and as reply.
void Answer(TTechSession& session, bool ok, const std::string& text) {
    if (ok) {
        session.Server().Log(session.User() + ": " + text);
        session.Server().Changed();
    }
    session.SendResult(ok, text);
}

// The customer's name as the world keeps it (the request may differ in case).
std::string StoredName(TDevServer& server, const std::string& requested) {
    // An unknown name comes back as it was typed, so the caller needs no extra branch and the
    // world's own call still decides whether the request succeeds. The cid is filled only because
    // the lookup demands it.
    std::string stored, cid;
    return server.World().FindCustomer(requested, stored, cid) ? stored : requested;
}

bool IsAdmin(TTechSession& session) {
    return session.Role() == "admin";
}

// The right is read from the account store at each request, not from the session. A user whose
// account can't be found is refused.
bool MayConfigure(TTechSession& session) {
    if (IsAdmin(session)) return true;
    const std::optional<TAccount> account = session.Server().Accounts().Find(session.User());
    return account && account->cfgedit != 0;
}

// What a "cust-config" changed, one entry each: the name, a move, the app settings (by their keys).
void LogConfigChanges(TTechSession& session, const std::string& oldName, const std::string& newName,
                      const std::string& url, const nlohmann::json* cfg) {
    // The entries go under the new name, because the customer has already been renamed when this
    // runs. Since oldName is the stored spelling, turning "acme" into "ACME" counts as a rename,
    // while merely asking with different case does not.
    if (newName != oldName)
        LogCustomerChange(session, newName, "Name geändert: " + oldName + " → " + newName);
    if (!url.empty()) LogCustomerChange(session, newName, "Backend-Umzug nach " + url + " vorgemerkt");
    if (cfg == nullptr) return;
    // Only the keys are listed, not their values: {"a":1,"b":2} is logged as "a, b". An empty
    // object still gets an entry, with a dash, whereas a request without cfg has already returned
    // above.
    std::string keys;
    for (const auto& item : cfg->items()) keys += (keys.empty() ? "" : ", ") + item.key();
    LogCustomerChange(session, newName,
                      "Einstellungen geändert: " + (keys.empty() ? std::string("–") : keys));
}

void HandleConfig(TTechSession& session, const nlohmann::json& message) {
    std::string name, newName, url, text;
    if (!RequireText(session, message, "name", name) || !RequireText(session, message, "newname", newName) ||
        !RequireText(session, message, "url", url))
        return;
    const auto cfg = message.find("cfg");
    // A cfg of the wrong type is a malformed request and gets an error, unlike a missing right,
    // which gets a "result" with false.
    if (cfg != message.end() && !cfg->is_object())
        return session.SendError("Fehlerhafte Anfrage cust-config: \"cfg\" ist kein Objekt.");
    if (!MayConfigure(session))
        return Answer(session, false, "Zum Ändern der App-Einstellungen fehlt dir die Berechtigung.");
    TDevServer& server = session.Server();
    // Must be read before the world is changed: afterwards the old name can no longer be looked
    // up, and both the vault and the log need it.
    const std::string stored = StoredName(server, name);
    // An absent cfg is passed on as an empty string, while an empty object arrives as "{}", so the
    // two stay distinguishable.
    const bool ok = server.World().ConfigureCustomer(
        name, newName, url, cfg == message.end() ? std::string() : cfg->dump(), UnixNow(), text);
    if (ok) {
        // The vault is told the stored old name and the new one only after the world accepted the
        // change; a refused request leaves its entries where they were.
        server.Vault().Rename(stored, newName);
        LogConfigChanges(session, stored, newName, url, cfg == message.end() ? nullptr : &*cfg);
    }
    Answer(session, ok, text);
}

void HandleRename(TTechSession& session, const nlohmann::json& message) {
    std::string name, newName, text;
    if (!RequireText(session, message, "name", name) || !RequireText(session, message, "new", newName))
        return;
    TDevServer& server = session.Server();
    // Taken before the rename for the same reason as in HandleConfig: the vault and the log entry
    // need the old spelling.
    const std::string stored = StoredName(server, name);
    const bool ok = server.World().RenameCustomer(name, newName, text);
    if (ok) {
        server.Vault().Rename(stored, newName);
        LogCustomerChange(session, newName, "Name geändert: " + stored + " → " + newName);
    }
    Answer(session, ok, text);
}

void HandleAppUpdate(TTechSession& session, const nlohmann::json& message) {
    std::string name, text;
    if (!RequireText(session, message, "name", name)) return;
    if (!IsAdmin(session)) return Answer(session, false, "Nur Administratoren dürfen Apps aktualisieren.");
    const bool ok = session.Server().World().UpdateCustomerApp(name, UnixNow(), text);
    if (ok) LogCustomerChange(session, name, "Update gestartet");
    Answer(session, ok, text);
}

// An empty url takes a planned move back instead of setting one, and an empty name addresses all
// customers at once. Both must be present as text, even when empty.
void HandleMove(TTechSession& session, const nlohmann::json& message) {
    std::string name, url, text;
    if (!RequireText(session, message, "name", name) || !RequireText(session, message, "url", url)) return;
    if (!IsAdmin(session))
        return Answer(session, false, "Nur Administratoren dürfen Kunden umziehen lassen.");
    TWorld& world = session.Server().World();
    const bool ok = world.MoveCustomers(name, url, text);
    if (ok) {
        const std::string entry = url.empty() ? std::string("Backend-Umzug zurückgenommen")
                                              : "Backend-Umzug nach " + url + " vorgemerkt";
        // With an empty name, each customer the world lists gets its own log entry; otherwise the
        // list holds just the one requested.
        const std::vector<std::string> moved = name.empty() ? world.CustomerNames() : std::vector{name};
        for (const std::string& customer : moved) LogCustomerChange(session, customer, entry);
    }
    Answer(session, ok, text);
}

}  // namespace

// The handlers have internal linkage, so this registration is the only way to reach them from
// outside.
void AddMaintenanceHandlers(THandlerTable& table) {
    table.Add("cust-config", HandleConfig);
    table.Add("cust-rename", HandleRename);
    table.Add("cust-appupdate", HandleAppUpdate);
    table.Add("cust-move", HandleMove);
}

}  // namespace kvn::dev
