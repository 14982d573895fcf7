#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "kvncryptb/hello.h"
#include "support/wspeer.h"

namespace kvntest {

// One scripted KVN-Server connection seen from the server: it answers the hello with a fixed
// static key and then seals and opens frames like the real server does.
class TFakeSession {
  public:
    explicit TFakeSession(TWsPeerConn& conn) : conn_(conn) {}

    // Reads the client's "t-hello" and answers it; false when the client sent something else.
    bool Hello(bool setup = false);
    // Sends a sealed message or raw text.
    bool Send(const nlohmann::json& message);
    bool SendRaw(const std::string& text);
    bool SendData(int32_t sid, const std::string& bytes);
    // The next sealed message from the client (tunnel data frames are skipped unless asked for).
    bool Receive(nlohmann::json& message);
    bool ReceiveText(std::string& text);
    // The next frame of any kind: either a message (text filled) or tunnel data (sid and data).
    bool ReceiveAny(std::string& text, int32_t& sid, std::string& data);
    // The next message whose "mt" is not "ping".
    bool ReceiveRequest(nlohmann::json& message);
    bool ClientClosed() { return conn_.ReadsEndOfStream(); }

    kvn::TSecureChannel& Channel() { return *channel_; }
    std::string LastText;  // raw text of the last message Receive gave
    static std::string StaticPublicKey();

  private:
    bool ReadText(std::string& text);
    TWsPeerConn& conn_;
    std::unique_ptr<kvn::TSecureChannel> channel_;
};

// A one-connection fake server on 127.0.0.1; the script runs on its own thread.
class TFakeServer {
  public:
    explicit TFakeServer(std::function<void(TFakeSession&)> script, bool tls = false);
    std::string Url() const;
    void Wait() { peer_.Wait(); }

  private:
    bool tls_;
    TWsTestPeer peer_;
};

}  // namespace kvntest
