// The built-in reverse proxy, administrators only: "proxy-set" (answered by a "result"; the
// switch-over shows in the states that follow), "proxy-status" and "proxy-test" (answered by a
// "proxy-status"; a test sends another one when it has finished).
#include "devserver/core/handlers.h"
#include "devserver/core/server.h"
#include "devserver/core/session.h"

namespace kvn::dev {

namespace {

constexpr const char* kNotAdmin = "Nur Administratoren dürfen den Reverse Proxy einstellen.";

bool ProxyAdmin(TTechSession& session, const nlohmann::json& message) {
    return Offered(session, TFeature::Proxy, message) && AdminOnly(session, kNotAdmin);
}

// An optional text member; a member of another type throws (answered as a bad request).
std::string OptionalText(const nlohmann::json& message, const char* key) {
    return message.value(key, std::string());
}

void HandleProxySet(TTechSession& session, const nlohmann::json& message) {
    if (!ProxyAdmin(session, message)) return;
    TProxyRequest request;
    request.enabled = message.value("enabled", false);
    request.lan = message.value("lan", false);
    request.domain = OptionalText(message, "domain");
    request.mode = message.value("mode", std::string("acme"));
    request.email = OptionalText(message, "email");
    request.cert = OptionalText(message, "cert");
    request.key = OptionalText(message, "key");
    std::string text;
    TDevServer& server = session.Server();
    // Set wipes the key; only the answer's text is logged, never the request.
    const bool ok = server.Proxy().Set(request, text);
    if (ok) server.Log(session.User() + ": " + text);
    session.SendResult(ok, text);
}

void HandleProxyStatus(TTechSession& session, const nlohmann::json& message) {
    if (!ProxyAdmin(session, message)) return;
    session.Send(session.Server().Proxy().Status());
}

void HandleProxyTest(TTechSession& session, const nlohmann::json& message) {
    if (!ProxyAdmin(session, message)) return;
    TProxySim& proxy = session.Server().Proxy();
    proxy.StartTest(session);
    session.Send(proxy.Status());
}

}  // namespace

void AddProxyHandlers(THandlerTable& table) {
    table.Add("proxy-set", HandleProxySet);
    table.Add("proxy-status", HandleProxyStatus);
    table.Add("proxy-test", HandleProxyTest);
}

}  // namespace kvn::dev
