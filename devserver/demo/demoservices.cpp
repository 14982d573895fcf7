#include "devserver/demo/demoservices.h"

namespace kvn::dev {

uint16_t TDemoServices::LocalPort(uint16_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return 0;
    if (auto it = running_.find(id); it != running_.end()) return it->second.Port();
    TRunning running;
    if (!StartService(id, running)) return 0;
    uint16_t port = running.Port();
    running_.emplace(id, std::move(running));
    return port;
}

bool TDemoServices::StartService(uint16_t id, TRunning& running) {
    TServiceInfo info;
    if (!describe_(id, info)) return false;
    if (!info.proxy) {
        running.web = std::make_unique<TDemoWebServer>(info.customer, info.target, info.counters);
        return running.web->Start();
    }
    // The proxy asks for its targets' ports from its own threads, outside this lock.
    running.proxy =
        std::make_unique<TDemoProxy>([this, hosts = std::move(info.hosts)](const std::string& host) {
            auto it = hosts.find(host);
            return it == hosts.end() ? uint16_t{0} : LocalPort(it->second);
        });
    return running.proxy->Start();
}

void TDemoServices::StopAll() {
    std::map<uint16_t, TRunning> all;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopped_ = true;
        all.swap(running_);
    }
    // Outside the lock: a proxy thread being stopped may be waiting for it.
    for (auto& [id, running] : all) {
        if (running.web) running.web->Stop();
        if (running.proxy) running.proxy->Stop();
    }
}

}  // namespace kvn::dev
