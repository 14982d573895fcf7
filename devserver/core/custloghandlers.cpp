// The customer log (from 2.2.0): "custlog" (the entries of one customer, filtered by the server),
// "custlog-removed" (deleted customers whose entries are still kept) and the administrators'
// "custlog-days-set" (how long entries are kept).
#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "devserver/core/handlers.h"
#include "devserver/core/server.h"
#include "devserver/core/session.h"
#include "devserver/net/wsserver.h"

namespace kvn::dev {

namespace {

using nlohmann::json;

// Handed to the store as the row limit of one query; the byte budget below can end an answer
// sooner.
constexpr size_t kMaxRows = 500;
// The rows stop short of the message limit; the answer then says there are more.
constexpr size_t kRowBytes = static_cast<size_t>(TWsServerConn::kMaxMessage) - 65536;

// Splits at commas and drops empty pieces: "a,,b," gives {a, b}, and an empty list gives an empty
// set. Blanks stay part of a kind.
std::set<std::string> Kinds(const std::string& list) {
    std::set<std::string> kinds;
    std::stringstream in(list);
    std::string kind;
    while (std::getline(in, kind, ','))
        if (!kind.empty()) kinds.insert(kind);
    return kinds;
}

// The query, or false with the German reason for a request that is not one.
bool ReadQuery(const json& message, TCustomerEventQuery& query, std::string& error) {
    // An absent key succeeds and leaves the output untouched; only a present value of another type
    // fails. So "kinds" and "text" are optional, while a missing "cid" is caught by the separate
    // test for empty.
    const auto text = [&](const char* key, std::string& out) {
        auto it = message.find(key);
        if (it == message.end()) return true;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    // Unlike text, a missing key fails here, so both ends of the period are required. A value
    // written as 1.0 is refused too, because the parser stores it as a float.
    const auto number = [&](const char* key, int64_t& out) {
        auto it = message.find(key);
        if (it == message.end() || !it->is_number_integer()) return false;
        out = it->get<int64_t>();
        return true;
    };
    std::string kinds;
    if (!text("cid", query.cid) || query.cid.empty() || !number("from", query.from) ||
        !number("to", query.to) || !text("kinds", kinds) || !text("text", query.text)) {
        error =
            "Fehlerhafte Anfrage custlog: Kunde, Zeitraum, Arten oder Suchtext fehlen oder sind ungültig.";
        return false;
    }
    // Equal ends pass, so a period may be a single timestamp.
    if (query.from > query.to) {
        error = "Der Zeitraum ist ungültig.";
        return false;
    }
    query.kinds = Kinds(kinds);
    return true;
}

void HandleCustlog(TTechSession& session, const json& message) {
    if (!Offered(session, TFeature::CustomerLog, message)) return;
    TDevServer& server = session.Server();
    // All members are set up front, so a refused query is answered in the same shape, with no rows
    // and the reason in "error".
    json answer = {{"mt", "custlog"}, {"req", 0}, {"error", ""}, {"rows", json::array()}, {"more", false}};
    if (auto req = message.find("req"); req != message.end() && req->is_number_integer())
        answer["req"] = *req;
    TCustomerEventQuery query;
    std::string error;
    if (ReadQuery(message, query, error)) {
        bool more = false;
        size_t bytes = 0;
        for (const TCustomerEvent& e : server.CustomerEvents().Query(query, kMaxRows, more)) {
            json row = {
                {"ts", e.ts}, {"kind", e.kind}, {"user", e.user}, {"text", e.text}, {"name", e.customer}};
            // Counts the row as serialized plus one byte for the comma. The replace handler is
            // needed because dump throws by default on text that is not valid UTF-8.
            bytes += row.dump(-1, ' ', false, json::error_handler_t::replace).size() + 1;
            if (bytes > kRowBytes) {
                more = true;
                break;
            }
            answer["rows"].push_back(std::move(row));
        }
        answer["more"] = more;
    } else {
        answer["error"] = error;
    }
    // The wait blocks the calling thread after the rows are gathered, so entries logged meanwhile
    // are not in this answer. A refused query takes the delay as well.
    if (const int delay = server.TakeCustlogDelay(); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    session.Send(answer);
}

void HandleCustlogRemoved(TTechSession& session, const json& message) {
    if (!Offered(session, TFeature::CustomerLog, message)) return;
    TDevServer& server = session.Server();
    std::set<std::string> present;
    for (const std::string& name : server.World().CustomerNames()) {
        std::string stored, cid;
        // A name that can no longer be looked up is skipped. Matching below goes by cid, so a
        // deleted customer stays listed even if its name is in use again under another cid.
        if (server.World().FindCustomer(name, stored, cid)) present.insert(cid);
    }
    json list = json::array();
    for (const auto& [cid, name] : server.CustomerEvents().Customers())
        if (present.count(cid) == 0) list.push_back({{"cid", cid}, {"name", name}});
    session.Send({{"mt", "custlog-removed"}, {"list", std::move(list)}});
}

void HandleCustlogDays(TTechSession& session, const json& message) {
    std::string error;
    // The feature test comes first, so where the log is not offered everyone gets the
    // unknown-request error, administrators or not. The || stops at the first refusal, which keeps
    // it to one reply.
    if (!Offered(session, TFeature::CustomerLog, message) ||
        !AdminOnly(session, "Nur Administratoren dürfen die Servereinstellungen ändern."))
        return;
    // Out of range or no whole number: the store's refusal.
    auto it = message.find("days");
    const int64_t wanted = it != message.end() && it->is_number_integer() ? it->get<int64_t>() : -1;
    // Clamping before the narrowing cast keeps a bad number bad: 4294967297 would narrow to 1 day,
    // but becomes kMaxCustlogDays + 1 instead.
    const int days =
        static_cast<int>(std::clamp<int64_t>(wanted, -1, TServerSettingsStore::kMaxCustlogDays + 1));
    TDevServer& server = session.Server();
    if (!server.Settings().SetCustlogDays(days, error)) return session.SendResult(false, error);
    const std::string text = days == 0 ? "Kundenprotokoll wird unbegrenzt aufbewahrt."
                                       : "Kundenprotokoll wird " + std::to_string(days) + " Tage aufbewahrt.";
    server.Log(session.User() + ": " + text);  // Log sends the state
    session.SendResult(true, text);
}

}  // namespace

// The entry uses the cid and name returned by the lookup, not the name passed in. When a customer
// is being deleted, the call has to come before the removal, or nothing is logged.
void LogCustomerChange(TTechSession& session, const std::string& name, const std::string& text,
                       const char* kind) {
    TDevServer& server = session.Server();
    std::string stored, cid;
    if (server.World().FindCustomer(name, stored, cid))
        server.LogCustomerEvent(cid, stored, kind, session.User(), text);
}

// With the default TServed::LoggedIn, these entries need a login and are not marked as served
// while a need is open.
void AddCustlogHandlers(THandlerTable& table) {
    table.Add("custlog", HandleCustlog);
    table.Add("custlog-removed", HandleCustlogRemoved);
    table.Add("custlog-days-set", HandleCustlogDays);
}

}  // namespace kvn::dev
