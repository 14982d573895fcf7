#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "devserver/store/proxycert.h"
#include "platform/thread.h"

namespace kvn::dev {

class TDevServer;
class TTechSession;

// What "proxy-set" asks for.
struct TProxyRequest {
    bool enabled = false;
    std::string domain, mode, email, cert, key;
    bool lan = false;
};

// The built-in reverse proxy, simulated: nothing listens on 443, but the settings, the trial
// switch-over with its steps, the fall-back, the certificate and the status report behave as the
// technicians see them on a real server. Steps run on a thread of its own; every change calls the
// server's Changed and logs a line. Safe from any thread.
class TProxySim {
  public:
    // step: the length of one switch-over step; trial: how long a new setting waits for an
    // administrator's login before it is taken back.
    TProxySim(TDevServer& server, std::string dataDir, std::chrono::milliseconds step,
              std::chrono::milliseconds trial);
    ~TProxySim();
    TProxySim(const TProxySim&) = delete;
    TProxySim& operator=(const TProxySim&) = delete;

    bool Start();
    void Stop();

    // "proxy" of the state.
    nlohmann::json State() const;
    // The "proxy-status" message.
    nlohmann::json Status() const;
    // Takes a "proxy-set" (the key is wiped afterwards); false with a German reason and nothing
    // changed, else text is the answer.
    bool Set(TProxyRequest& request, std::string& text);
    // Starts the self-test of both paths (unless one runs); the session gets a fresh status when
    // it ends.
    void StartTest(TTechSession& session);
    // The own certificate was replaced in the data folder (a backup import).
    void ReloadCertificate();
    // An administrator logged in (here every login counts as coming through the proxy): a setting
    // on trial is kept.
    void AdminLoggedIn();

    // Control: members that replace the computed ones in the state record and the status (a null
    // value removes one; "failPath" marks a path the self-test finds failing); a proxy this
    // platform does not support; a domain whose trial fails.
    void Override(const nlohmann::json& members);
    void SetUnsupported();
    void MarkFailing(const std::string& domain);

  private:
    using TClock = std::chrono::steady_clock;
    enum class TStage { Idle, Fetch, SelfTest, Disable };
    struct TSettings {
        bool enabled = false, local = false, running = false, lan = false, lanActive = false;
        std::string domain, mode = "acme", email, certFrom, certUntil, issuer;
        int64_t since = 0;
    };
    // What a step did, carried out after the lock is released.
    struct TEffects {
        std::vector<std::string> logs;
        std::vector<const TTechSession*> tested;
    };

    void Loop();
    void RunDueLocked(TClock::time_point now, TEffects& fx);
    void WalkStepLocked(TEffects& fx);
    void FinishTestLocked(TEffects& fx);
    void NoteLocked(const char* level, const std::string& text, TEffects& fx);
    void Apply(TEffects& fx);
    void CertificateLocked(TSettings& s) const;

    TDevServer& server_;
    const std::string dataDir_;
    const std::chrono::milliseconds step_, trial_;

    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool supported_ = true;
    TSettings cur_, pending_, previous_;
    bool ownCert_ = false;
    TProxyCertInfo own_;
    TStage stage_ = TStage::Idle;
    TClock::time_point stepAt_;
    int probe_ = 0;
    std::string probeDomain_, probeMsg_, probeLast_;
    std::string trialUntil_;
    TClock::time_point trialEnd_;
    bool testBusy_ = false;
    TClock::time_point testEnd_;
    std::set<const TTechSession*> testers_;
    std::string healthAt_;
    nlohmann::json health_;
    std::set<std::string> failingDomains_;
    std::string failPath_;
    nlohmann::json overrides_ = nlohmann::json::object();
    std::deque<nlohmann::json> recent_;  // newest first

    TKvnThread thread_;
};

}  // namespace kvn::dev
