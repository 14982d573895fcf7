#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "devserver/net/tcpservice.h"

namespace kvn::dev {

// Connection and byte counts of one target, as the technicians see them: "bin" counts bytes
// coming from the target, "bout" bytes going to it.
struct TTargetCounters {
    std::atomic<int32_t> open{0};
    std::atomic<int32_t> total{0};
    std::atomic<int64_t> bin{0};
    std::atomic<int64_t> bout{0};
};

// count bytes of the known pattern that /bytes/N serves, starting at offset: the 62 digits and
// ASCII letters over and over, so any slice can be checked.
std::string DemoBytes(uint64_t offset, size_t count);

// The stand-in web interface of one customer target on 127.0.0.1: "/" is a page whose title
// names customer and target, "/bytes/N" returns N bytes of the pattern, "POST /upload" takes a
// body of up to kMaxBytes (Content-Length) and ends the connection after its answer. HTTP/1.1 with
// keep-alive; otherwise GET and HEAD only.
class TDemoWebServer {
  public:
    static constexpr uint64_t kMaxBytes = uint64_t{1} << 36;

    TDemoWebServer(std::string customer, std::string target, std::shared_ptr<TTargetCounters> counters);

    bool Start() { return service_.Start("127.0.0.1", 0); }
    uint16_t Port() const { return service_.Port(); }
    void Stop() { service_.Stop(); }

  private:
    void Serve(TSocket socket);
    // Answers one request; false when the connection is to end.
    bool Answer(TSocket socket, const std::string& head);
    bool TakeUpload(TSocket socket, const std::string& head);
    bool Send(TSocket socket, const std::string& data);
    std::string Page() const;

    const std::string customer_;
    const std::string target_;
    const std::shared_ptr<TTargetCounters> counters_;
    TTcpService service_;
};

}  // namespace kvn::dev
