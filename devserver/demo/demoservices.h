#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "devserver/demo/demoproxy.h"
#include "devserver/demo/demoweb.h"

namespace kvn::dev {

// What runs behind one service number: a target's web interface or a customer's web proxy.
struct TServiceInfo {
    bool proxy = false;
    std::string customer;
    std::string target;                         // web interface: target name
    std::shared_ptr<TTargetCounters> counters;  // web interface
    std::map<std::string, uint16_t> hosts;      // proxy: demo host name → service number
};

// The customers' demo services, started on 127.0.0.1 the first time they are needed (a large
// scenario would otherwise hold thousands of idle listeners) and kept until StopAll.
class TDemoServices {
  public:
    // Describes a service number; false when there is no such service.
    using TDescribe = std::function<bool(uint16_t id, TServiceInfo& info)>;

    explicit TDemoServices(TDescribe describe) : describe_(std::move(describe)) {}
    ~TDemoServices() { StopAll(); }
    TDemoServices(const TDemoServices&) = delete;
    TDemoServices& operator=(const TDemoServices&) = delete;

    // The local port of a service, started now when it does not run yet; 0 when the number is
    // unknown, the service cannot start or StopAll has run.
    uint16_t LocalPort(uint16_t id);

    void StopAll();

  private:
    struct TRunning {
        std::unique_ptr<TDemoWebServer> web;
        std::unique_ptr<TDemoProxy> proxy;
        uint16_t Port() const { return web ? web->Port() : proxy->Port(); }
    };
    bool StartService(uint16_t id, TRunning& running);

    TDescribe describe_;
    std::mutex lock_;
    bool stopped_ = false;
    std::map<uint16_t, TRunning> running_;
};

}  // namespace kvn::dev
