#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "devserver/core/procstats.h"
#include "devserver/core/proxysim.h"
#include "devserver/core/serverlog.h"
#include "devserver/core/setupcode.h"
#include "devserver/core/transfers.h"
#include "devserver/core/world.h"
#include "devserver/demo/demoservices.h"
#include "devserver/net/tcpservice.h"
#include "devserver/net/tlsserver.h"
#include "devserver/store/accounts.h"
#include "devserver/store/custevents.h"
#include "devserver/store/passwordhash.h"
#include "devserver/store/serversettings.h"
#include "devserver/store/vault.h"
#include "kvncryptb/hello.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace kvn::dev {

class TTechSession;

struct TDevOptions {
    std::string listen = "127.0.0.1";
    uint16_t port = 8780;
    std::string dataDir;  // created when missing
    bool tls = false;
    std::string cert, key;  // PEM files; both empty: a self-signed certificate in the data folder
    std::string scenario;   // a scenario file; empty: the saved world, else the built-in demo
    std::string freshTfa;   // second-factor mode of a server without accounts; empty: the default
    std::string zkMode;  // zero-knowledge mode to switch to at start ("off", "init", "none"); empty: as saved
    int controlPort = -1;  // loopback port for control lines; -1: none, 0: a free one
    int pbkdf2Iterations = kDefaultPbkdf2Iterations;
    // Offered downloads; empty: client/ and apps/ in the data folder.
    std::string clientDir, appsDir;
    size_t chunk = TTransfers::kDefaultChunk;  // bytes per download chunk
    // How much longer set-up attempts wait for their turn after each wrong code.
    std::chrono::milliseconds setupStep{250};
    std::chrono::milliseconds statsInterval{30000};  // one history point of the statistics per interval
    // One step of the proxy's switch-over; when given, a trial also lasts 20 steps instead of 10 min.
    std::chrono::milliseconds proxyStep{3000};
    bool proxyStepGiven = false;
    std::string emulateVersion;  // the version told to the technicians; empty: the real one
};

// What a server of an older version lacks; TDevServer::Supports says whether it is offered.
enum class TFeature { Proxy, CustomerLog, ServerLang, ZeroKnowledge };

enum class TSetupStep { Done, WrongCode, Refused };

// The stand-in KVN-Server: the technicians' WebSocket endpoint, the data folder, the demo world
// and its services, the state pushed to every logged-in technician (on each change and at least
// every 2 s). What it prints for people (start lines, log lines) goes to the output function.
class TDevServer {
  public:
    static constexpr const char* kPath = "/kvn-tech";
    static constexpr const char* kVersion = "2.4.4";
    static constexpr const char* kServerName = "KVN-Devserver";

    using TOutput = std::function<void(const std::string& line)>;

    TDevServer(TDevOptions options, TOutput output);
    ~TDevServer();
    TDevServer(const TDevServer&) = delete;
    TDevServer& operator=(const TDevServer&) = delete;

    // Reads or makes the data folder, loads the world and starts listening; false with an
    // English error. The first output line is "listening <url>".
    bool Start(std::string& error);
    // Ends every connection and service and waits for their threads.
    void Stop();

    std::string Url() const;
    // The version told to the technicians (--emulate-version, else kVersion).
    std::string Version() const;
    bool VersionAtLeast(int major, int minor, int patch) const;
    bool Supports(TFeature feature) const;
    std::string Fingerprint() const;
    uint16_t ControlPort() const;
    // What a control connection sends first (32 hex characters); empty without a control port.
    const std::string& ControlToken() const { return controlToken_; }
    // The code that creates the first administrator; empty once there is an account.
    std::string SetupCode() const;

    // For the sessions and their handlers.
    TAccountStore& Accounts() { return *accounts_; }
    TWorld& World() { return *world_; }
    TVault& Vault() { return *vault_; }
    const TCustomerEvents& CustomerEvents() const { return *custEvents_; }
    // An entry of the customer log, stamped now.
    void LogCustomerEvent(const std::string& cid, const std::string& customer, const std::string& kind,
                          const std::string& user, const std::string& text);
    // Drops the customer log's entries older than the retention (none when it is 0); how many,
    // -1 when the file could not be rewritten. The server does this once a day.
    int64_t PurgeCustomerLog();
    // The next "custlog" answer waits this long (for tests of answers that come late).
    void DelayNextCustlog(int ms) { custlogDelayMs_ = ms; }
    int TakeCustlogDelay() { return custlogDelayMs_.exchange(0); }
    TDemoServices& Services() { return *services_; }
    TServerLog& ServerLog() { return log_; }
    TTraffic& Traffic() { return traffic_; }
    TServerSettingsStore& Settings() { return *settings_; }
    TProxySim& Proxy() { return *proxy_; }
    // The settings members of "login-ok" ("techUrl", "serverName", ..., "lanDirect"); takes the
    // one-time "lanDirect", and an administrator's login keeps a proxy setting on trial.
    nlohmann::json LoginSettings(bool admin);
    // The next login is told it came directly through the LAN.
    void SetLanDirectOnce() { lanDirectOnce_ = true; }
    TTransfers& Transfers() { return *transfers_; }
    // Answers a technician's hello as this server (AnswerClientHello); throws like it.
    bool AnswerHello(const std::string& helloText, TServerHelloResult& result) const;
    // Creates the first administrator with the set-up code once this attempt's turn has come;
    // otherwise the German reason.
    TSetupStep RunSetup(const std::string& code, const std::string& user, const std::string& password,
                        std::string& error);
    // A log line for the technicians (and the output); sends it with the next state.
    void Log(const std::string& text);
    // Something in the state changed: the state goes out now rather than in 2 s.
    void Changed() { changed_.Set(); }
    void SendStateTo(TTechSession& session);
    // Ends the tunnels of a customer tunnel that went away, in every connection.
    void CloseCustomerTunnels(int32_t tid);

    // --- backup (serverbackup.cpp) ---
    // The whole state as a backup document; false with a German reason.
    bool CollectBackup(nlohmann::json& content, std::string& error) const;
    // Replaces the whole state (key, accounts, policy, customers, vault, settings, proxy
    // certificate) with the backup's. The backup is staged and loaded on the side first, so one
    // that does not load changes nothing. False with a German reason.
    bool RestoreBackup(const nlohmann::json& content, std::string& error);
    // Ends every technician connection (and with them their tunnels).
    void DropAllSessions();

    // For the control interface.
    std::vector<std::shared_ptr<TTechSession>> Sessions() const;
    size_t OpenTunnels() const;  // of all technician connections together
    bool Silent() const { return silent_; }
    void SetSilent(bool silent) { silent_ = silent; }
    void Print(const std::string& line);
    // A control line asked the program to end; WaitForQuit returns then.
    void RequestQuit();
    void WaitForQuit();

  private:
    bool OpenDataFolder(std::string& error);
    bool LoadWorld(std::string& error);
    void ServeConnection(TSocket socket);
    void PushLoop();
    nlohmann::json CommonState();
    // "techUrl", "serverName", "serverNameOwn" and (from 2.3.0) "serverLang".
    nlohmann::json SettingsMembers() const;
    // Bytes of the customer log, as the statistics report them.
    int64_t CustomerLogBytes() const;
    void PrintStartLines();
    void PrintSetupCode(const std::string& code);
    // A copy of the private key for one hello; the caller wipes it.
    std::string KeyCopy() const;

    const TDevOptions options_;
    const TOutput output_;
    std::mutex outputLock_;

    std::unique_ptr<TAccountStore> accounts_;
    std::unique_ptr<TWorld> world_;
    std::unique_ptr<TVault> vault_;
    std::unique_ptr<TCustomerEvents> custEvents_;
    std::unique_ptr<TDemoServices> services_;
    std::unique_ptr<TProcStats> stats_;
    std::unique_ptr<TServerSettingsStore> settings_;
    std::unique_ptr<TProxySim> proxy_;
    std::atomic<bool> lanDirectOnce_{false};
    std::atomic<int> custlogDelayMs_{0};
    std::unique_ptr<TTransfers> transfers_;
    TServerLog log_;
    TTraffic traffic_;
    TTlsServer tls_;
    mutable std::mutex keyLock_;  // the key and fingerprint; a backup import replaces them
    std::string staticPrivHex_;
    std::string fingerprint_;
    std::mutex restoreLock_;  // one backup import at a time

    TSetupCode setup_;

    mutable std::mutex sessionsLock_;
    std::set<std::shared_ptr<TTechSession>> sessions_;
    std::atomic<bool> silent_{false};

    TAutoResetEvent changed_;
    std::atomic<bool> stopping_{false};
    TKvnThread pusher_;
    std::unique_ptr<TTcpService> techService_;
    std::unique_ptr<TTcpService> controlService_;
    std::string controlToken_;

    std::mutex quitLock_;
    std::condition_variable quitCv_;
    bool quit_ = false;
};

}  // namespace kvn::dev
