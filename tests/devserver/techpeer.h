#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "kvncryptb/hello.h"
#include "kvnnet/wsconn.h"

namespace kvntest {

// The client side of the technicians' protocol at message level, for driving kvn-devserver:
// upgrade, hello, sealed messages and tunnel data. Reads give up after a few seconds.
class TTechPeer {
  public:
    // Connects to 127.0.0.1:port, upgrades to path and runs the hello; false when any of it fails.
    bool Connect(uint16_t port, bool secure = false, const std::string& path = "/kvn-tech");

    bool Send(const nlohmann::json& message);
    bool SendData(int32_t sid, const std::string& data);
    // A text frame as it stands, unsealed.
    bool SendRaw(const std::string& frame);

    // The next message whose "mt" is type; other messages are skipped, tunnel data is collected.
    // False when the connection ends, a frame does not open or nothing fits within timeoutMs.
    bool Expect(const std::string& type, nlohmann::json& message, int64_t timeoutMs = 5000);
    // Reads until timeoutMs passed; false when the connection ended or a frame did not open.
    bool Idle(int64_t timeoutMs);
    // Reads until the connection ends; true when it does within timeoutMs.
    bool ExpectEnd(int64_t timeoutMs = 5000);
    // Reads until the tunnel has delivered at least count bytes (or "close" came for it).
    std::string TunnelData(int32_t sid, size_t count, int64_t timeoutMs = 5000);
    // "close" arrived for the tunnel.
    bool TunnelClosed(int32_t sid) const { return closed_.count(sid) != 0; }

    // login or setup, then the answer; "login-ok" also waits for the first state unless its
    // "need" holds it back.
    bool Login(const std::string& user, const std::string& password, nlohmann::json& answer);
    bool Setup(const std::string& code, const std::string& user, const std::string& password,
               nlohmann::json& answer);

    const kvn::TClientHelloResult& Hello() const { return hello_; }
    nlohmann::json LastState() const { return lastState_; }
    bool Failed() const { return failed_; }

  private:
    // One message or data frame; false when the connection ended, timed out or a frame failed.
    bool ReadOne(nlohmann::json& message, int64_t deadline);
    bool LoginAnswer(nlohmann::json& answer);

    std::unique_ptr<kvn::TWsConn> ws_;
    kvn::TClientHelloResult hello_;
    std::map<int32_t, std::string> data_;
    std::map<int32_t, bool> closed_;
    nlohmann::json lastState_;
    bool failed_ = false;  // the connection ended or a frame did not open
};

}  // namespace kvntest
