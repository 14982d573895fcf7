#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "devserver/core/latestsender.h"
#include "devserver/core/tunnels.h"
#include "devserver/net/serverstream.h"
#include "devserver/net/wsserver.h"
#include "kvncryptb/securechannel.h"

namespace kvn::dev {

class TDevServer;

// One technician connection: the upgrade, the hello, then sealed messages, each dispatched to the
// handler of its type, and tunnel data. Runs on the connection's thread; any thread may send.
class TTechSession final : public TTunnelSink {
  public:
    // Takes over the TLS connection (may be nullptr); the socket stays its owner's, who closes it
    // after Run has returned.
    TTechSession(TDevServer& server, TSocket socket, ssl_st* tls);
    ~TTechSession();
    TTechSession(const TTechSession&) = delete;
    TTechSession& operator=(const TTechSession&) = delete;

    // Serves the connection until it ends; a frame that does not open ends it. Afterwards nothing
    // touches the socket any more, even from threads that still hold the session.
    void Run();
    // Ends the connection from any thread.
    void Drop();

    TDevServer& Server() { return server_; }
    TTunnelSet& Tunnels() { return tunnels_; }

    // Seals and sends one message; false when the connection has failed (it is dropped then).
    // While the server is silent nothing goes out and sending counts as done.
    bool Send(const nlohmann::json& message);
    void SendResult(bool ok, const std::string& text);
    void SendError(const std::string& text);
    // The state with the log lines this connection has not had yet.
    void SendState(const nlohmann::json& common);
    // The same from the server's periodic push: sent on this connection's own thread, the latest
    // one only, so that a technician who stops reading holds up nobody else.
    void OfferState(nlohmann::json common) { statePush_.Offer(std::move(common)); }
    // One frame whose tag cannot match, for testing the client's reaction.
    bool SendBrokenFrame();

    bool SendTunnelData(int32_t sid, std::string_view data) override;
    void SendTunnelClose(int32_t sid) override;
    void CustomerTunnelsEnded(int32_t tid) override;
    // The first tunnel of this connection to a customer: the start of a connection in the
    // customer log; its end is logged once the last of them has ended.
    void CustomerTunnelOpened(int32_t tid, const std::string& cid, const std::string& customer,
                              const std::string& service);

    // Login progress. The password step of an account with a second factor remembers who waits
    // for the code and why the password breaks the policy (empty when it does not); an empty user
    // ends the wait.
    void AwaitCode(const std::string& user, const std::string& passwordProblem);
    bool AwaitingCode(std::string& user, std::string& passwordProblem) const;
    // Sends loginOk, marks the connection logged in and sends the state unless loginOk's "need"
    // asks for something first. Called again after each step that settles a need.
    // passwordProblem says why the login password breaks the policy (empty when it does not).
    void CompleteLogin(const std::string& user, const std::string& role, const nlohmann::json& loginOk,
                       const std::string& passwordProblem);
    // While a need is open (a new password, a second factor) the connection gets no state and
    // only the requests that settle it.
    bool NeedOpen() const;
    std::string NeedPasswordProblem() const;
    // The second-factor secret (Base32) that "totp-begin" handed out, until it is confirmed or
    // replaced; empty when none waits.
    void SetPendingSecret(std::string secret);
    std::string PendingSecret() const;
    bool LoggedIn() const;
    std::string User() const;
    // Counts a wrong set-up code on this connection and gives the count so far.
    int CountWrongSetupCode() { return ++wrongSetupCodes_; }
    std::string Role() const;
    // Whether this login gave the second factor (a code at login or a factor set up since).
    void SetLoginFactor(bool given);
    bool LoginFactor() const;
    // The PC this connection announced with "zk-hello"; both empty before.
    void BindDevice(const std::string& pub, const std::string& device);
    std::string DevicePub() const;
    std::string DeviceName() const;

    // Handles one opened message text: answers malformed or unknown ones with "error", runs the
    // handler of the type otherwise. Receive's step after the channel; the fuzz target's entry.
    void Dispatch(const std::string& text);

  private:
    bool Hello();
    void Receive();
    // Seals under the send lock, so that frames leave in the order of their numbers: seal appends
    // whole WebSocket frames to the kept batch (false when it could not) and one write sends them.
    bool SendFrames(const std::function<bool(TSecureChannel&, std::string&)>& seal);
    // Sends one frame under the send lock; seal makes its text from the channel.
    bool SendFrame(const std::function<std::string(TSecureChannel&)>& seal);

    TDevServer& server_;
    TServerStream stream_;
    TWsServerConn ws_;
    std::unique_ptr<TSecureChannel> channel_;
    std::mutex sendLock_;  // sealing and sending one frame, so frames leave in counter order
    std::string batch_;    // under sendLock_; kept to spare the heap a large allocation per batch
    std::mutex liveLock_;  // Drop against the end of Run
    std::atomic<bool> finished_{false};
    TTunnelSet tunnels_;

    mutable std::mutex stateLock_;  // the login fields and the log cursor
    bool loggedIn_ = false;
    std::string user_;
    std::string role_;
    std::string codeUser_;
    std::string codePasswordProblem_;
    bool needOpen_ = false;
    std::string passwordProblem_;  // of the login password, until it is changed
    std::string pendingSecret_;
    bool loginFactor_ = false;
    std::string devicePub_, deviceName_;
    uint64_t logCursor_ = 0;
    struct TCustomerTunnels {
        std::string cid, customer;
        int64_t since = 0;  // ms
    };
    std::map<int32_t, TCustomerTunnels> customerTunnels_;  // by customer tunnel
    int wrongSetupCodes_ = 0;                              // the connection's thread only: handlers run there
    // Last, so that it ends before the members its sends use.
    TLatestSender statePush_{[this](const nlohmann::json& common) { SendState(common); }};
};

}  // namespace kvn::dev
