// Requests of the views: sent as JSON with their members in a fixed order; the server answers
// with a "result" and shows the effect in its next state.
#include <chrono>
#include <stdexcept>
#include <thread>

#include "kvnlang/kvnlang.h"
#include "kvnupdate/policyjson.h"
#include "techclient/techclient.h"

namespace kvn {

using Json = nlohmann::ordered_json;

namespace {

// A configuration is a few levels deep. Deeper text is refused while it is parsed: sending it
// would turn it into text recursively, one stack frame per level.
constexpr int kMostCfgDepth = 64;

// Throws on text that is not JSON as well as on text nested too deeply. A reported depth of 64
// passes, 65 throws. Returning true keeps the element; false would drop it from the result without
// an error.
Json ParseCfg(const std::string& text) {
    return Json::parse(text, [](int depth, Json::parse_event_t, Json&) {
        if (depth > kMostCfgDepth) throw std::invalid_argument("cfg nested too deeply");
        return true;
    });
}

}  // namespace

// Tunnels and pairings are addressed by tid, customers and users by name.
void TTechClient::DisconnectTunnel(int32_t tid) {
    SendJson({{"mt", "disconnect"}, {"tid", tid}});
}

void TTechClient::ApprovePairing(int32_t tid) {
    SendJson({{"mt", "pair-approve"}, {"tid", tid}});
}

void TTechClient::DenyPairing(int32_t tid) {
    SendJson({{"mt", "pair-deny"}, {"tid", tid}});
}

void TTechClient::DeleteCustomer(const std::string& name) {
    SendJson({{"mt", "cust-delete"}, {"name", name}});
}

// The new name travels as "new" here but as "newname" in ConfigureCustomer; the two messages are
// not interchangeable.
void TTechClient::RenameCustomer(const std::string& name, const std::string& newName) {
    SendJson({{"mt", "cust-rename"}, {"name", name}, {"new", newName}});
}

// A null cfgText leaves the configuration out of the message. An empty string is not null: it goes
// to the parser and throws, since empty text is no JSON.
void TTechClient::ConfigureCustomer(const std::string& name, const std::string& newName,
                                    const std::string& url, const std::string* cfgText) {
    Json msg{{"mt", "cust-config"}, {"name", name}, {"newname", newName}, {"url", url}};
    // The configuration is embedded as JSON, not as a quoted string, and keeps the member order of
    // the text. ParseCfg throws before SendJson is reached, so a bad configuration sends none of
    // the other changes either.
    if (cfgText) msg["cfg"] = ParseCfg(*cfgText);
    SendJson(msg);
}

void TTechClient::UpdateCustomerApp(const std::string& name) {
    SendJson({{"mt", "cust-appupdate"}, {"name", name}});
}

void TTechClient::MoveCustomer(const std::string& name, const std::string& url) {
    SendJson({{"mt", "cust-move"}, {"name", name}, {"url", url}});
}

void TTechClient::SetUser(const std::string& name, const std::string& pass, const std::string& role) {
    SendJson({{"mt", "user-set"}, {"name", name}, {"pass", pass}, {"role", role}});
}

void TTechClient::DeleteUser(const std::string& name) {
    SendJson({{"mt", "user-del"}, {"name", name}});
}

void TTechClient::SetUserRights(const std::string& name, int32_t right, int32_t cfg) {
    Json msg{{"mt", "user-cred"}, {"name", name}, {"right", right}};
    // Zero is a value of its own and is sent.
    if (cfg >= 0) msg["cfg"] = cfg;  // negative: the server keeps the account's setting
    SendJson(msg);
}

void TTechClient::ResetUserTotp(const std::string& name) {
    SendJson({{"mt", "user-totp-reset"}, {"name", name}});
}

void TTechClient::UnlockUser(const std::string& name) {
    SendJson({{"mt", "user-unlock"}, {"name", name}});
}

void TTechClient::ChangePassword(const std::string& oldPass, const std::string& newPass) {
    SendJson({{"mt", "pass-change"}, {"old", oldPass}, {"new", newPass}});
}

void TTechClient::SetPolicy(const TPolicy& p) {
    Json msg{{"mt", "policy-set"}};
    // The members of the policy are added after "mt", which stays first because ordered_json keeps
    // the order of insertion. A policy member called "mt" would replace the message type.
    msg.update(PolicyToJson(p));
    SendJson(msg);
}

void TTechClient::ConfirmTotp(const std::string& code) {
    SendJson({{"mt", "totp-confirm"}, {"code", code}});
}

void TTechClient::RemoveTotp(const std::string& password) {
    SendJson({{"mt", "totp-remove"}, {"password", password}});
}

void TTechClient::SetProxy(bool enabled, const std::string& domain, const std::string& mode,
                           const std::string& email, const std::string& cert, const std::string& key,
                           bool lan) {
    // All settings go out in every call, empty strings included, so a caller that changes one of
    // them must pass the others too.
    SendJson({{"mt", "proxy-set"},
              {"enabled", enabled},
              {"domain", domain},
              {"mode", mode},
              {"email", email},
              {"cert", cert},
              {"key", key},
              {"lan", lan}});
}

void TTechClient::RequestProxyStatus(bool test) {
    // Both messages are fixed text, so no JSON has to be built.
    SendMessage(test ? R"({"mt":"proxy-test"})" : R"({"mt":"proxy-status"})");
}

void TTechClient::SetServerUrl(const std::string& url) {
    SendJson({{"mt", "server-url-set"}, {"url", url}});
}

void TTechClient::SetServerLang(const std::string& lang) {
    SendJson({{"mt", "server-lang-set"}, {"lang", lang}});
}

void TTechClient::SetServerName(const std::string& name) {
    SendJson({{"mt", "server-name-set"}, {"name", name}});
}

void TTechClient::RequestCustlog(const std::string& cid, int64_t from, int64_t to, const std::string& kinds,
                                 const std::string& text, int32_t req) {
    // The range and the filters are passed on as given; from is not compared with to here.
    SendJson({{"mt", "custlog"},
              {"cid", cid},
              {"from", from},
              {"to", to},
              {"kinds", kinds},
              {"text", text},
              {"req", req}});
}

void TTechClient::RequestRemovedCustlog() {
    SendMessage(R"({"mt":"custlog-removed"})");
}

void TTechClient::SetCustlogDays(int32_t days) {
    // Joining text is enough for a number, which needs no escaping: 30 gives "days":30. A string
    // value has to go through SendJson.
    SendMessage(R"({"mt":"custlog-days-set","days":)" + std::to_string(days) + "}");
}

// Sends the request and blocks the calling thread until the secret arrives, a notice comes, the
// login ends or the time is up. On false, secret and uri are untouched.
bool TTechClient::BeginTotp(const std::string& password, std::string& secret, std::string& uri,
                            std::string& error) {
    {
        // The old state is cleared before sending; done afterwards, it could wipe out a quick
        // answer. The lock ends with this block, so it is not held while sending.
        std::lock_guard lock(dataLock_);
        totpArrived_ = false;
        totpSecret_.clear();
        totpUri_.clear();
        results_.Clear();  // answers to earlier requests must not end this wait
    }
    if (!SendJson({{"mt", "totp-begin"}, {"password", password}})) {
        error = T("Die Verbindung zum Server ist abgebrochen.");
        return false;
    }
    // At most 300 rounds of 50 ms. Only the sleeps are counted, so the real wait can be somewhat
    // longer than 15 seconds. A lost login ends the loop early, with the same error text as a
    // timeout.
    for (int waited = 0; waited < 15000 && loggedIn_; waited += 50) {
        {
            std::lock_guard lock(dataLock_);
            if (totpArrived_) {
                secret = std::move(totpSecret_);
                uri = std::move(totpUri_);
                // Flag and texts are reset under the same lock that took them. A moved-from string
                // has no guaranteed content, so the clear calls are what empties the members.
                totpArrived_ = false;
                totpSecret_.clear();
                totpUri_.clear();
                return true;
            }
        }
        // Looked at only after the secret, so the secret wins when both have arrived. A notice
        // ends the wait whatever ok says.
        if (bool ok; TakeNotice(ok, error)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error = T("Der Server antwortet nicht.");
    return false;
}

}  // namespace kvn
