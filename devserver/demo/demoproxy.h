#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "devserver/net/tcpservice.h"

namespace kvn::dev {

// The stand-in web proxy of one customer's app on 127.0.0.1: CONNECT and absolute-form requests
// ("GET http://host/...") for the customer's demo host names reach the matching demo services;
// any other host gets 502. One request per connection for absolute-form requests, since the next
// one could name another host.
class TDemoProxy {
  public:
    // The local port of the service behind a demo host name (lowercase), 0 when there is none.
    using TResolve = std::function<uint16_t(const std::string& host)>;

    explicit TDemoProxy(TResolve resolve);

    bool Start() { return service_.Start("127.0.0.1", 0); }
    uint16_t Port() const { return service_.Port(); }
    void Stop() { service_.Stop(); }

  private:
    void Serve(TSocket socket);
    // Connects to the service for host; kNoSocket (with a 502 sent) when there is none.
    TSocket Open(TSocket client, const std::string& host);

    TResolve resolve_;
    TTcpService service_;
};

// Splits "http://host[:port][/path]" into the lowercase host and the origin-form path ("/" when
// absent); false for any other form.
bool SplitAbsoluteUrl(const std::string& url, std::string& host, std::string& path);

// The host of a CONNECT target "host:port" in lowercase; false without a port.
bool SplitConnectTarget(const std::string& target, std::string& host);

// A request head rewritten for the origin server: origin-form request line, proxy and hop-by-hop
// headers removed, "Connection: close" added.
std::string OriginRequestHead(const std::string& head, const std::string& method, const std::string& path,
                              const std::string& version);

}  // namespace kvn::dev
