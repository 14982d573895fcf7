// The credential vault: "cred-get", "cred-set", the PC's "zk-hello" and the administrators'
// zero-knowledge requests ("zk-list", "zk-all", "zk-init", "zk-rotate", "zk-off", "zk-approve",
// "zk-revoke", "zk-recovery-set"), each answered by a "zk-reply" naming it in "op". While zero
// knowledge is on the server only checks the forms of what the PCs send and keeps it as it came.
#include "devserver/core/handlers.h"
#include "devserver/core/server.h"
#include "devserver/core/session.h"
#include "devserver/net/wsserver.h"
#include "devserver/store/asciitext.h"
#include "devserver/store/timetext.h"
#include "kvncryptb/hex.h"

namespace kvn::dev {

namespace {

using nlohmann::json;

// Room for the sealing around an answer: a frame may not exceed the message limit.
constexpr size_t kAnswerLimit = TWsServerConn::kMaxMessage - 4096;
constexpr size_t kMaxDeviceName = 200;

// The level is looked up afresh on each call, so it follows the account store and not the state at
// login. The handlers ask for 1 to read credentials and 2 to change them. Administrators get 2
// whatever their account says, and a user whose account is gone gets 0.
int32_t CredRight(TTechSession& session) {
    if (session.Role() == "admin") return 2;
    std::optional<TAccount> account = session.Server().Accounts().Find(session.User());
    return account ? account->cred : 0;
}

// A missing key and a value that is not a string both give an empty string instead of an
// exception, so the caller or the vault has to judge emptiness.
std::string Text(const json& message, const char* key) {
    auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Sends the answer, or an "error" in its place when it would exceed the message limit.
void SendLimited(TTechSession& session, json answer) {
    // Measured on the serialised text, because escaping can make it longer than the raw strings.
    // The replace handler keeps invalid UTF-8 from throwing here.
    if (answer.dump(-1, ' ', false, json::error_handler_t::replace).size() > kAnswerLimit) {
        // The refusal keeps the fields that name the request, so the client can still match it to
        // what it asked. The answer must already carry "mt".
        json refusal = {{"mt", answer["mt"]}};
        for (const char* key : {"op", "name", "req"})
            if (answer.contains(key)) refusal[key] = answer[key];
        refusal["error"] = "Die Antwort wäre größer als 4 MiB und wird nicht gesendet.";
        answer = std::move(refusal);
    }
    session.Send(answer);
}

// --- credentials ---

void AnswerCred(TTechSession& session, json answer, const std::string& error) {
    // An empty error means success; otherwise the error is added to whatever fields the answer
    // already has.
    if (!error.empty()) answer["error"] = error;
    SendLimited(session, std::move(answer));
}

// The checks both credential requests share; the customer's stored name and number on success.
bool CredAllowed(TTechSession& session, int32_t needed, const std::string& requested, std::string& name,
                 std::string& cid, std::string& error) {
    // The order matters: right, then second factor, then customer, so only a user who passes the
    // first two learns whether a customer exists. The result is read from error, which must
    // therefore be empty on entry. name and cid are filled only by the last check.
    if (CredRight(session) < needed)
        error = needed > 1 ? "Zum Ändern der Zugangsdaten fehlt dir die Berechtigung."
                           : "Für die Zugangsdaten der Kunden fehlt dir die Berechtigung.";
    else if (!session.LoginFactor())
        error = "Die Zugangsdaten lassen sich nur mit zweitem Faktor (2FA) öffnen.";
    else if (!session.Server().World().FindCustomer(TrimBlanks(requested), name, cid))
        error = "Den Kunden " + TrimBlanks(requested) + " gibt es nicht.";
    return error.empty();
}

void HandleCredGet(TTechSession& session, const json& message) {
    std::string requested, name, cid, error;
    if (!RequireText(session, message, "name", requested)) return;
    // "req" stays exactly as the client sent it, while "name" is replaced below by the stored
    // spelling. A request for "muster gmbh" can thus come back with the name "Muster GmbH" and
    // still be matched by "req".
    json answer = {{"mt", "cred"}, {"name", requested}, {"req", requested}, {"op", "cred-get"}};
    if (!CredAllowed(session, 1, requested, name, cid, error)) return AnswerCred(session, answer, error);
    TDevServer& server = session.Server();
    TVault& vault = server.Vault();
    answer["name"] = name;
    answer["edit"] = CredRight(session) >= 2;
    // With zero knowledge on, a PC that is not approved gets the two flags and no text. This
    // returns before the vault is read and before the access is logged, since nothing was viewed.
    if (vault.Mode() == "on" && !vault.Approved(session.User(), session.DevicePub())) {
        answer["zk"] = true;
        answer["zkPending"] = true;
        return AnswerCred(session, answer, {});
    }
    TCredText cred = vault.Read(name);
    answer.update({{"text", cred.text}, {"changed", cred.changed}, {"by", cred.by}, {"zk", cred.zk}});
    // Must follow the update above, which copies the text into the answer.
    Wipe(cred.text);
    // Logged before sending, so the access is on record even if the answer turns out too large or
    // the connection fails.
    server.LogCustomerEvent(cid, name, "zugriff", session.User(), "Zugangsdaten angesehen");
    AnswerCred(session, std::move(answer), {});
}

void HandleCredSet(TTechSession& session, const json& message) {
    std::string requested, text, name, cid, error;
    if (!RequireText(session, message, "name", requested) || !RequireText(session, message, "text", text))
        return;
    // Only a JSON true counts; a missing field, a number or a string is taken as false. The
    // contains test has to come first, because indexing a const json object with a missing key is
    // undefined.
    const bool zk = message.contains("zk") && message["zk"].is_boolean() && message["zk"].get<bool>();
    json answer = {{"mt", "cred"}, {"name", requested}, {"req", requested}, {"op", "cred-set"}};
    TDevServer& server = session.Server();
    // Taken once, so the time stored with the credentials and the time in the answer are the same.
    const std::string when = LocalTimeText(UnixNow());
    // The && keeps Write from running until right, factor and customer have been checked; name is
    // only filled by then. Either step leaves its reason in error.
    bool ok = CredAllowed(session, 2, requested, name, cid, error) &&
              server.Vault().Write(name, text, zk, session.User(), when, error);
    // Done before the branch below, so the received text is wiped on refusal as well as on
    // success.
    Wipe(text);
    if (!ok) return AnswerCred(session, answer, error);
    server.LogCustomerEvent(cid, name, "aenderung", session.User(), "Zugangsdaten geändert");
    answer.update({{"name", name}, {"changed", when}, {"by", session.User()}, {"edit", true}, {"zk", zk}});
    AnswerCred(session, std::move(answer), {});
}

// --- the PC and its zero-knowledge state ---

void HandleZkHello(TTechSession& session, const json& message) {
    std::string pub, device;
    if (!RequireText(session, message, "pub", pub) || !RequireText(session, message, "device", device))
        return;
    if (!IsHex(pub, 32)) return session.SendError("Fehlerhafte Anfrage zk-hello: \"pub\" ist ungültig.");
    device = TrimBlanks(device).substr(0, kMaxDeviceName);
    TDevServer& server = session.Server();
    bool known = true;
    const bool added = server.Vault().Hello(session.User(), pub, device, LocalTimeText(UnixNow()), known);
    // The session is bound to its key before any status goes out, because SendZkStatus looks the
    // PC up by DevicePub. A key the vault does not accept as known leaves the session as it was.
    if (known) session.BindDevice(pub, device);
    // Nothing new was stored, so only this PC needs its state. A newly added PC changes what
    // others see and takes the broadcast below, which includes this session.
    if (!added) return SendZkStatus(session);
    server.Log("PC " + device + " von " + session.User() + " wartet auf die Freigabe für die Zugangsdaten.");
    SendZkStatusToAll(server);  // the administrators' count of waiting PCs
}

// --- administrators' requests ---

using TZkOp = void (*)(TTechSession& session, const json& message, json& reply, std::string& error);

std::string Stamp() {
    return LocalTimeText(UnixNow());
}

// A change went through: logged, and every PC learns its new state.
void Done(TTechSession& session, const std::string& what) {
    // Runs inside the operation, so the status messages go out before the requester's own
    // "zk-reply".
    TDevServer& server = session.Server();
    server.Log(session.User() + ": " + what);
    SendZkStatusToAll(server);
}

void ZkList(TTechSession& session, const json&, json& reply, std::string&) {
    reply.update(session.Server().Vault().List());
}

void ZkAll(TTechSession& session, const json&, json& reply, std::string&) {
    TDevServer& server = session.Server();
    reply.update(server.Vault().All(server.World().CustomerNames()));
}

void ZkInit(TTechSession& session, const json& message, json&, std::string& error) {
    TDevServer& server = session.Server();
    // CustomerNames returns a copy made under the world's lock, which is free again before the
    // vault starts work. The same holds for the other requests that pass the names.
    if (server.Vault().Init(message, server.World().CustomerNames(), session.User(), session.DevicePub(),
                            session.DeviceName(), Stamp(), error))
        Done(session, "Zero Knowledge für Zugangsdaten eingerichtet.");
}

void ZkRotate(TTechSession& session, const json& message, json&, std::string& error) {
    TDevServer& server = session.Server();
    if (server.Vault().Rotate(message, server.World().CustomerNames(), error))
        Done(session, "neuer Schlüssel für die Zugangsdaten gesetzt.");
}

void ZkOff(TTechSession& session, const json& message, json&, std::string& error) {
    TDevServer& server = session.Server();
    if (server.Vault().Off(message, server.World().CustomerNames(), error))
        Done(session, "Zero Knowledge für Zugangsdaten ausgeschaltet.");
}

void ZkApprove(TTechSession& session, const json& message, json&, std::string& error) {
    const std::string pub = Text(message, "pub");
    // Missing fields arrive as empty strings and are left to the vault to refuse. The log line
    // shows just the first 16 characters of the key; substr accepts a shorter one.
    if (session.Server().Vault().Approve(pub, Text(message, "wrapped"), session.User(), Stamp(), error))
        Done(session, "PC " + pub.substr(0, 16) + " für die Zugangsdaten freigegeben.");
}

void ZkRevoke(TTechSession& session, const json& message, json&, std::string& error) {
    const std::string pub = Text(message, "pub");
    if (session.Server().Vault().Revoke(pub, error))
        Done(session, "Freigabe des PCs " + pub.substr(0, 16) + " entzogen.");
}

void ZkRecoverySet(TTechSession& session, const json& message, json&, std::string& error) {
    if (session.Server().Vault().SetRecovery(Text(message, "rpub"), Text(message, "rwrapped"), error))
        Done(session, "neuer Wiederherstellungsschlüssel gesetzt.");
}

// An older server (emulated version) and the mode "none" both mean: no zero knowledge here.
bool OffersZeroKnowledge(TDevServer& server) {
    return server.Supports(TFeature::ZeroKnowledge) && server.Vault().Mode() != "none";
}

// Runs one zero-knowledge request and answers it with "zk-reply".
template <TZkOp Op>
void HandleZk(TTechSession& session, const json& message) {
    // Taken from the message itself, so one template serves all the operations and the reply still
    // names the right one.
    const std::string op = Text(message, "mt");
    json reply = {{"mt", "zk-reply"}, {"op", op}};
    std::string error;
    if (session.Role() != "admin" || !session.LoginFactor())
        error = "Zero Knowledge verwalten nur Administratoren, die mit zweitem Faktor (2FA) angemeldet sind.";
    else if (!OffersZeroKnowledge(session.Server()))
        error = "Zero Knowledge für Zugangsdaten gibt es auf diesem Server nicht.";
    else
        Op(session, message, reply, error);
    // Replaces the whole reply, so nothing an operation had already filled in goes out beside an
    // error.
    if (!error.empty()) reply = {{"mt", "zk-reply"}, {"op", op}, {"error", error}};
    SendLimited(session, std::move(reply));
}

}  // namespace

void SendCredRights(TTechSession& session) {
    // The account is needed for "cfg", which has no shortcut for administrators: without an
    // account "right" can still be 2 while "cfg" is 0.
    std::optional<TAccount> account = session.Server().Accounts().Find(session.User());
    session.Send({{"mt", "me-cred"},
                  {"right", CredRight(session)},
                  {"tfa", session.LoginFactor()},
                  {"cfg", account ? account->cfgedit : 0}});
}

void SendZkStatus(TTechSession& session) {
    // Sessions that should hear nothing are skipped silently, so callers, the broadcast included,
    // need no check of their own.
    if (!session.LoggedIn() || session.NeedOpen() || !OffersZeroKnowledge(session.Server())) return;
    const TZkStatus s =
        session.Server().Vault().Status(session.User(), session.DevicePub(), session.Role() == "admin");
    session.Send({{"mt", "zk"},
                  {"state", s.state},
                  {"dev", s.dev},
                  {"check", s.check},
                  {"pending", s.pending},
                  {"wrapped", s.wrapped}});
}

void SendZkStatusToAll(TDevServer& server) {
    // Each status is worked out per session, since it depends on the user, the PC's key and the
    // role.
    for (auto& s : server.Sessions()) SendZkStatus(*s);
}

void AddVaultHandlers(THandlerTable& table) {
    table.Add("cred-get", HandleCredGet);
    table.Add("cred-set", HandleCredSet);
    table.Add("zk-hello", HandleZkHello);
    // From here on the handlers are wrapped in HandleZk and so limited to administrators.
    // "zk-hello" is registered directly because any technician's PC must be able to announce
    // itself.
    table.Add("zk-list", HandleZk<ZkList>);
    table.Add("zk-all", HandleZk<ZkAll>);
    table.Add("zk-init", HandleZk<ZkInit>);
    table.Add("zk-rotate", HandleZk<ZkRotate>);
    table.Add("zk-off", HandleZk<ZkOff>);
    table.Add("zk-approve", HandleZk<ZkApprove>);
    table.Add("zk-revoke", HandleZk<ZkRevoke>);
    table.Add("zk-recovery-set", HandleZk<ZkRecoverySet>);
}

}  // namespace kvn::dev
