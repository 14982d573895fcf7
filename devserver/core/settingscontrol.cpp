// Control commands for the server settings and the simulated proxy.
#include "devserver/core/control.h"
#include "devserver/core/server.h"

namespace kvn::dev {

namespace {

using nlohmann::json;

// Without "on" the request counts as on. An "on" of false changes nothing, since there is no call
// here to take the setting back, and still gets ok.
json LanDirect(TDevServer& server, const json& command) {
    if (command.value("on", true)) server.SetLanDirectOnce();
    return {{"ok", true}};
}

// Only a "set" that is present but no object gets the error answer. A missing one makes at()
// throw, which is left to the caller.
json ProxySet(TDevServer& server, const json& command) {
    const json& members = command.at("set");
    if (!members.is_object()) return {{"ok", false}, {"error", "set must be an object"}};
    server.Proxy().Override(members);
    return {{"ok", true}};
}

json ProxyUnsupported(TDevServer& server, const json&) {
    server.Proxy().SetUnsupported();
    return {{"ok", true}};
}

// A "domain" that is missing or no string throws before anything is marked.
json ProxyFail(TDevServer& server, const json& command) {
    server.Proxy().MarkFailing(command.at("domain").get<std::string>());
    return {{"ok", true}};
}

}  // namespace

// Built on the first call and kept for the life of the process, so the reference stays valid.
const std::map<std::string, TControlCommand>& ServerSettingsCommands() {
    static const std::map<std::string, TControlCommand> commands = {{"lan-direct", LanDirect},
                                                                    {"proxy", ProxySet},
                                                                    {"proxy-unsupported", ProxyUnsupported},
                                                                    {"proxy-fail", ProxyFail}};
    return commands;
}

}  // namespace kvn::dev
