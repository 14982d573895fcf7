/*
 * Turns a JSON message of the customer log into a TCustlogAnswer, choosing by its "mt" member
 * which fields to fill. An object with another "mt" is still a success, with the type left at
 * Other, so callers have to look at the type as well as the result.
 */
#include "techclient/custlogparse.h"

#include <nlohmann/json.hpp>

#include "techclient/jsonread.h"

namespace kvn {

bool ParseCustlogAnswer(const std::string& raw, TCustlogAnswer& answer) {
    // Clears rows left from an earlier call, since the loops below only append.
    answer = {};
    // With exceptions off, malformed text gives a discarded value, which is no object and fails
    // the next check.
    const nlohmann::json doc = nlohmann::json::parse(raw, nullptr, false);
    if (!doc.is_object()) return false;
    const std::string mt = JStr(doc, "mt");
    if (mt == "custlog") {
        answer.type = TCustlogAnswer::Log;
        answer.req = JInt(doc, "req", -1);
        answer.error = JStr(doc, "error");
        answer.more = JBool(doc, "more");
        if (const nlohmann::json* rows = JArray(doc, "rows"))
            for (const nlohmann::json& r : *rows)
                if (r.is_object())
                    answer.rows.push_back({JInt64(r, "ts"), JStr(r, "kind"), JStr(r, "user"), JStr(r, "text"),
                                           JStr(r, "name")});
    } else if (mt == "custlog-removed") {
        answer.type = TCustlogAnswer::Removed;
        if (const nlohmann::json* list = JArray(doc, "list"))
            for (const nlohmann::json& e : *list)
                if (e.is_object() && !JStr(e, "cid").empty())
                    answer.removed.emplace_back(JStr(e, "cid"), JStr(e, "name", "?"));
    }
    return true;
}

}  // namespace kvn
