// The requests of the connection and customer views: "ping", "disconnect", "pair-approve",
// "pair-deny", "cust-delete". Each change is answered by a "result" and shows in the next state;
// approvals and deletions go into the customer log.
#include "devserver/core/handlers.h"
#include "devserver/core/server.h"
#include "devserver/core/session.h"
#include "devserver/store/timetext.h"

namespace kvn::dev {

namespace {

// Answers a request that changed (or failed to change) the world and logs what was done.
void Report(TTechSession& session, bool ok, const std::string& text, int32_t closedTid = 0) {
    TDevServer& server = session.Server();
    if (closedTid != 0) server.CloseCustomerTunnels(closedTid);
    if (ok) server.Log(session.User() + ": " + text);
    session.SendResult(ok, text);
}

// The keep-alive. Answered by a message that is not a "result": results are shown to the user.
void HandlePing(TTechSession& session, const nlohmann::json&) {
    session.Send({{"mt", "pong"}});
}

void HandleDisconnect(TTechSession& session, const nlohmann::json& message) {
    int32_t tid = 0, closed = 0;
    std::string text, customer;
    if (!RequireInt(session, message, "tid", tid)) return;
    bool ok = session.Server().World().DisconnectTunnel(tid, text, closed, customer);
    if (ok) LogCustomerChange(session, customer, "Verbindung der App getrennt", "verbindung");
    Report(session, ok, text, closed);
}

void HandlePairApprove(TTechSession& session, const nlohmann::json& message) {
    int32_t tid = 0, replaced = 0;
    std::string text;
    TScenarioPair approved;
    if (!RequireInt(session, message, "tid", tid)) return;
    bool ok = session.Server().World().ApprovePair(tid, UnixNow(), text, replaced, approved);
    if (ok) LogCustomerChange(session, approved.customer, "Gekoppelt (Prüfcode " + approved.code + ")");
    Report(session, ok, text, replaced);
}

void HandlePairDeny(TTechSession& session, const nlohmann::json& message) {
    int32_t tid = 0;
    std::string text;
    if (!RequireInt(session, message, "tid", tid)) return;
    bool ok = session.Server().World().DenyPair(tid, text);
    Report(session, ok, text);
}

void HandleCustomerDelete(TTechSession& session, const nlohmann::json& message) {
    std::string name, text;
    int32_t closed = 0;
    if (!RequireText(session, message, "name", name)) return;
    if (session.Role() != "admin")
        return Report(session, false, "Nur Administratoren dürfen Kunden löschen.");
    std::string stored, cid;
    const bool known = session.Server().World().FindCustomer(name, stored, cid);
    bool ok = session.Server().World().DeleteCustomer(name, text, closed);
    if (ok && known)
        session.Server().LogCustomerEvent(cid, stored, "aenderung", session.User(), "Kopplung gelöscht");
    Report(session, ok, text, closed);
}

}  // namespace

void AddRequestHandlers(THandlerTable& table) {
    table.Add("ping", HandlePing, TServed::AlsoWhileNeed);
    table.Add("disconnect", HandleDisconnect);
    table.Add("pair-approve", HandlePairApprove);
    table.Add("pair-deny", HandlePairDeny);
    table.Add("cust-delete", HandleCustomerDelete);
}

}  // namespace kvn::dev
