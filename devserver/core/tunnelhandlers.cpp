// Tunnels to the customers' services: "open" and "close".
#include "devserver/core/handlers.h"
#include "devserver/core/server.h"
#include "devserver/core/session.h"

namespace kvn::dev {

namespace {

// "open" {sid, port}: port is the service number of a target or customer proxy.
void HandleOpen(TTechSession& session, const nlohmann::json& message) {
    int32_t sid = 0, port = 0;
    if (!RequireInt(session, message, "sid", sid) || !RequireInt(session, message, "port", port)) return;
    TDevServer& server = session.Server();
    int32_t tid = 0;
    std::string customer;
    bool opened = port > 0 && port <= 65535 &&
                  server.World().FindOpenService(static_cast<uint16_t>(port), tid, customer);
    bool first = false;
    if (opened) {
        uint16_t local = server.Services().LocalPort(static_cast<uint16_t>(port));
        opened = local != 0 && session.Tunnels().Open(sid, tid, local, first);
    }
    if (!opened) {
        session.Send({{"mt", "close"}, {"sid", sid}});
        return;
    }
    session.Send({{"mt", "opened"}, {"sid", sid}});
    if (first) {
        std::string stored, cid;
        TServiceInfo info;
        server.World().DescribeService(static_cast<uint16_t>(port), info);
        if (server.World().FindCustomer(customer, stored, cid))
            session.CustomerTunnelOpened(tid, cid, stored, info.proxy ? "Web-Proxy" : info.target);
    }
    server.Changed();
}

// "close" {sid}: the technician's side ended; nothing goes back.
void HandleClose(TTechSession& session, const nlohmann::json& message) {
    int32_t sid = 0;
    if (!RequireInt(session, message, "sid", sid)) return;
    session.Tunnels().CloseFromTechnician(sid);
    session.Server().Changed();
}

}  // namespace

void AddTunnelHandlers(THandlerTable& table) {
    table.Add("open", HandleOpen);
    table.Add("close", HandleClose);
}

}  // namespace kvn::dev
