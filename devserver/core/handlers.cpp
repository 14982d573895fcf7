/*
 * Builds the table that maps message types to handlers and holds the checks handlers run first.
 * Each check either returns true without a reply or sends one refusal itself and returns false. A
 * handler therefore just returns on false, and checks chained with || produce a single refusal.
 */
#include "devserver/core/handlers.h"

#include <limits>

#include "devserver/core/server.h"
#include "devserver/core/session.h"

namespace kvn::dev {

namespace {

void ReportMissing(TTechSession& session, const nlohmann::json& message, const char* key) {
    session.SendError("Fehlerhafte Anfrage " + message.value("mt", std::string()) + ": \"" + key +
                      "\" fehlt oder hat den falschen Typ.");
}

}  // namespace

const THandlerTable& ServerHandlers() {
    // Initialized on the first call, once even when threads race for it, and const afterwards, so
    // lookups need no lock. Add assigns by type, so a type registered twice would keep the later
    // handler.
    static const THandlerTable table = [] {
        THandlerTable t;
        AddLoginHandlers(t);
        AddTunnelHandlers(t);
        AddRequestHandlers(t);
        AddAccountHandlers(t);
        AddOwnAccountHandlers(t);
        AddSettingsHandlers(t);
        AddProxyHandlers(t);
        AddTransferHandlers(t);
        AddMaintenanceHandlers(t);
        AddVaultHandlers(t);
        AddCustlogHandlers(t);
        AddBackupHandlers(t);
        return t;
    }();
    return table;
}

bool RequireInt(TTechSession& session, const nlohmann::json& message, const char* key, int32_t& value) {
    auto it = message.find(key);
    // The range is tested in 64 bits before the cast, so 2147483648 is refused instead of wrapping
    // to a negative number. On failure value stays unchanged.
    if (it == message.end() || !it->is_number_integer() ||
        it->get<int64_t>() < std::numeric_limits<int32_t>::min() ||
        it->get<int64_t>() > std::numeric_limits<int32_t>::max()) {
        ReportMissing(session, message, key);
        return false;
    }
    value = static_cast<int32_t>(it->get<int64_t>());
    return true;
}

bool RequireText(TTechSession& session, const nlohmann::json& message, const char* key, std::string& value) {
    auto it = message.find(key);
    if (it == message.end() || !it->is_string()) {
        ReportMissing(session, message, key);
        return false;
    }
    value = it->get<std::string>();
    return true;
}

bool AdminOnly(TTechSession& session, const char* refusal) {
    if (session.Role() == "admin") return true;
    session.SendResult(false, refusal);
    return false;
}

bool Offered(TTechSession& session, TFeature feature, const nlohmann::json& message) {
    if (session.Server().Supports(feature)) return true;
    session.SendError("Unbekannte Anfrage: " + message.value("mt", std::string()));
    return false;
}

}  // namespace kvn::dev
