/*
 * Serves one proxy request per client connection. Serve reads the request head, takes the host
 * from it, and Open turns that host into a local port through the resolver and connects. After
 * that, bytes are relayed both ways until the relay ends. The two request forms differ in who gets
 * the first message: a CONNECT client is told that the tunnel stands, while for an absolute URL
 * the rewritten head goes to the upstream service.
 */
#include "devserver/demo/demoproxy.h"

#include <algorithm>

#include "devserver/net/httphead.h"
#include "devserver/net/relay.h"
#include "devserver/store/asciitext.h"

namespace kvn::dev {

namespace {

constexpr uint32_t kIdleMs = 60000;

// Compares the lowercased name before the colon, so "Proxy-Connection: keep-alive" is dropped
// whatever its case.
bool IsHopHeader(const std::string& line) {
    static const char* const kDropped[] = {"connection", "proxy-connection", "keep-alive",
                                           "proxy-authorization"};
    std::string name = LowerAscii(line.substr(0, line.find(':')));
    return std::any_of(std::begin(kDropped), std::end(kDropped), [&](const char* d) { return name == d; });
}

bool Send(TSocket socket, const std::string& data) {
    return SendAll(socket, data.data(), data.size());
}

}  // namespace

bool SplitAbsoluteUrl(const std::string& url, std::string& host, std::string& path) {
    constexpr std::string_view scheme = "http://";
    if (url.size() <= scheme.size() || LowerAscii(url.substr(0, scheme.size())) != scheme) return false;
    std::string rest = url.substr(scheme.size());
    size_t slash = rest.find('/');
    path = slash == std::string::npos ? "/" : rest.substr(slash);
    std::string authority = rest.substr(0, slash);
    host = LowerAscii(authority.substr(0, authority.find(':')));
    // An authority with user info ("user@host") is refused; host and path may already be filled in
    // then.
    return !host.empty() && authority.find('@') == std::string::npos;
}

// The port must be present but is not looked at further: "Shop.Demo:443" gives "shop.demo".
bool SplitConnectTarget(const std::string& target, std::string& host) {
    size_t colon = target.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == target.size()) return false;
    host = LowerAscii(target.substr(0, colon));
    return true;
}

std::string OriginRequestHead(const std::string& head, const std::string& method, const std::string& path,
                              const std::string& version) {
    std::string out = method + " " + path + " " + version + "\r\n";
    // Skips the old request line. The head must contain a line end, which ReadHttpHead guarantees
    // for Serve.
    size_t pos = head.find("\r\n") + 2;
    // Stops at the blank line, where end equals pos, so the closing line end is added once, after
    // the new Connection header.
    for (size_t end; (end = head.find("\r\n", pos)) != std::string::npos && end > pos; pos = end + 2) {
        std::string line = head.substr(pos, end - pos);
        if (!IsHopHeader(line)) out += line + "\r\n";
    }
    return out + "Connection: close\r\n\r\n";
}

TDemoProxy::TDemoProxy(TResolve resolve)
    : resolve_(std::move(resolve)), service_([this](TSocket s) { Serve(s); }) {}

// The caller owns the socket returned and must close it. On kNoSocket the client already has its
// answer.
TSocket TDemoProxy::Open(TSocket client, const std::string& host) {
    uint16_t port = resolve_(host);
    TSocket upstream = port == 0 ? kNoSocket : CreateTcpSocket();
    if (upstream != kNoSocket && !ConnectIPv4(upstream, "127.0.0.1", port)) {
        CloseSocket(upstream);
        upstream = kNoSocket;
    }
    if (upstream == kNoSocket)
        Send(client, HttpError(502, "Bad Gateway",
                               "kvn-devserver: unbekanntes oder nicht erreichbares Ziel " + host));
    return upstream;
}

void TDemoProxy::Serve(TSocket client) {
    SetRecvTimeout(client, kIdleMs);
    SetSendTimeout(client, kIdleMs);
    std::string head;
    THttpRequestLine line;
    if (!ReadHttpHead([client](void* b, size_t n) { return RecvAll(client, b, n); }, kMaxHttpHead, head))
        return;
    if (!ParseRequestLine(head, line)) {
        Send(client, HttpError(400, "Bad Request", "not an HTTP/1.x request"));
        return;
    }
    std::string host, path;
    bool connect = line.method == "CONNECT";
    if (connect ? !SplitConnectTarget(line.target, host) : !SplitAbsoluteUrl(line.target, host, path)) {
        Send(client, HttpError(400, "Bad Request",
                               "kvn-devserver: a proxy request needs CONNECT host:port or http://host/"));
        return;
    }
    TSocket upstream = Open(client, host);
    if (upstream == kNoSocket) return;
    SetRecvTimeout(upstream, kIdleMs);
    SetSendTimeout(upstream, kIdleMs);
    // The 200 goes out after the upstream connection stands, so a failed connect can still be
    // answered with 502. ReadHttpHead takes nothing beyond the head, so a request body is still in
    // the client socket and reaches the upstream through the relay.
    bool ok = connect ? Send(client, "HTTP/1.1 200 Connection established\r\n\r\n")
                      : Send(upstream, OriginRequestHead(head, line.method, path, line.version));
    if (ok) RelayBoth(client, upstream);
    CloseSocket(upstream);
}

}  // namespace kvn::dev
