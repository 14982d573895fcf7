#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kvnupdate/filechecks.h"
#include "kvnupdate/policy.h"
#include "kvnupdate/updateoffer.h"
#include "platform/thread.h"
#include "techclient/newestlines.h"
#include "techclient/portmemory.h"
#include "techclient/records.h"
#include "techclient/statereader.h"
#include "techclient/techtransfers.h"
#include "techclient/techvault.h"

namespace kvn {

class TWsConn;
class TSecureChannel;
class TTechSender;
class TTunnelPoller;
struct TTechForward;

// Waiting times and bounds of the protocol; tests shorten them.
struct TTechTimeouts {
    int64_t ConnectMs = 20000;                     // upgrade and hello
    int64_t LoginMs = 30000;                       // login answer
    int64_t PingMs = 20000;                        // keep-alive interval
    int64_t SilenceMs = 60000;                     // no message for longer: the server is gone
    uint32_t OpenWaitMs = 15000;                   // wait for "opened" before relaying anyway
    uint32_t LocalSendTimeoutMs = 15000;           // a local peer that takes nothing this long is shut down
    int64_t LocalProgressMs = 3000;                // a full queue holds the reader while its peer takes bytes
    int64_t LocalRoomWaitMs = 10000;               // ... no longer than this; then it has overflowed
    size_t ConnPendingBytes = 16 * 1024 * 1024;    // received bytes waiting for one local peer
    size_t TotalPendingBytes = 256 * 1024 * 1024;  // ... and for all of them together
    TTechTransfers::TWaits Transfers;              // download and backup waits
    int64_t CredReplyMs = 20000;                   // answer to a credential request
    int64_t ZkReplyMs = 60000;                     // answer to a zero-knowledge request
};

// How often each of the views' lists has changed, the targets with their local ports: equal
// revisions, equal lists. -1 for a copy that holds none of the client's lists yet, and for the
// targets copied while logged out (none).
struct TListsRevisions {
    int64_t targets = -1;
    int64_t customers = -1;
    int64_t pairs = -1;
    bool operator==(const TListsRevisions&) const = default;
};

// The lists the views show, copied in one hold of the lock so they belong to the same state.
struct TTechLists {
    TTargetInfoArray targets;
    TTechCustomerArray customers;
    TPairInfoArray pairs;
    std::string role;
    int32_t credRight = 0;
    int32_t cfgRight = 0;
    TListsRevisions revisions;  // of the lists as copied: a copy into the same lists skips the others
};

// What decides the content of GetLists: equal keys, equal lists.
struct TTechListsKey {
    TListsRevisions revisions;
    bool loggedIn = false;
    std::string role;
    int32_t credRight = 0;
    int32_t cfgRight = 0;
    bool operator==(const TTechListsKey&) const = default;
};

// The technician's connection to the KVN-Server: connect with the hello exchange, log in, keep a
// reader thread that files everything the server sends, send requests, and relay the tunnels
// of the local ports. Failures come back as false plus a message text.
class TTechClient {
  public:
    explicit TTechClient(uint16_t firstPort, TTechTimeouts timeouts = {});
    virtual ~TTechClient();
    TTechClient(const TTechClient&) = delete;
    TTechClient& operator=(const TTechClient&) = delete;

    // --- connection and login (GUI thread) ---
    bool Connect(const std::string& url, std::string& serverKey, std::string& error);
    bool Login(const std::string& user, const std::string& password, std::string& error);
    bool LoginCode(const std::string& code, std::string& error);
    bool Setup(const std::string& code, const std::string& user, const std::string& password,
               std::string& error);
    void Disconnect();
    void Poll();

    // --- sending (any thread) ---
    bool SendMessage(const std::string& text);
    // False, and nothing sent, when a text in the message is not UTF-8 (JSON cannot carry it).
    bool SendJson(const nlohmann::ordered_json& message);
    bool SendData(int32_t sid, const std::string& bytes);

    // --- mailboxes ---
    bool TakeNotice(bool& ok, std::string& text);
    bool WaitResult(bool& ok, std::string& text, int64_t limitMs);
    bool TakeLog(std::vector<std::string>& lines);

    // --- identity and login state ---
    bool LoggedIn() const { return loggedIn_; }
    std::string LostReason() const;
    std::string User() const;
    std::string Role() const;
    std::string ServerVersion() const;
    bool NeedsSetup() const { return needsSetup_; }
    bool AwaitingCode() const { return awaitingCode_; }
    bool NeedPassword() const { return needPassword_; }
    bool NeedTotp() const { return needTotp_; }
    std::string NeedWhy() const;
    bool OwnTfa() const { return ownTfa_; }
    int32_t CredRight() const { return credRight_; }
    bool CredTfa() const { return credTfa_; }
    int32_t CfgRight() const { return cfgRight_; }
    // The update the last login offered, in one piece; an empty version: none.
    TUpdateOffer ClientUpdateOffer() const;

    // --- server state copies ---
    TTechLists GetLists() const;
    // The same into lists, reusing their storage: a copy refilled on every state then allocates
    // only for texts that grew, and a list that has not changed since that copy is not copied.
    void GetLists(TTechLists& lists) const;
    // Read before GetLists: while it stays the same, GetLists gives the same lists.
    TTechListsKey ListsKey() const;
    TTargetInfoArray GetTargets() const;
    TTechCustomerArray GetCustomers() const;
    TPairInfoArray GetPairs() const;
    TTechUserArray GetUsers() const;
    TPolicy GetPolicy() const;
    TUpdateFileArray GetApps() const;
    TTechStats GetStats() const;
    TTechProxy GetProxy() const;
    std::string GetServerName() const;
    std::string GetServerNameOwn() const;
    std::string GetServerLang() const;
    std::string GetTechUrl() const;
    bool GetLanDirect() const;
    int32_t GetCustlogDays() const;
    int32_t Techs() const { return techs_; }
    uint16_t FirstPort() const { return firstPort_; }
    // States applied since the client was made: a copy taken after the first one is complete.
    int64_t StatesApplied() const { return statesApplied_; }

    // --- state application (reader thread; public for tests) ---
    void ApplyState(const nlohmann::json& state);
    void ApplyState(TStateLists lists, const nlohmann::json& state);
    void ApplyPolicy(const nlohmann::json& value);
    void Dispatch(const std::string& text);

    // --- tunnels ---
    uint16_t FindLocalPort(const std::string& key) const;
    size_t TunnelConnCount() const;     // local connections being relayed
    size_t TunnelBytesWaiting() const;  // received tunnel bytes local programs have not taken yet
    static std::string TargetKey(const TTargetInfo& target);
    static std::string ProxyKey(const std::string& customer);
    // A pin names a target by customer and target name: its address may change, the port stays.
    static std::string PinKey(const std::string& customer, const std::string& targetName);
    // The ports of earlier runs (by forward key) and the pinned ones (by pin key), before the login.
    // A remembered port is taken again when free; a pinned one is never moved: when it is taken,
    // the target stays without a local port, the log says so and PinnedPortsTaken names it.
    void SetPortMemory(const TPortMemory& memory);
    TPortMemory GetPortMemory() const;
    // The forward keys that had a local port in this run, for the dates of the port memory.
    std::map<std::string, bool> PortsSeen() const;
    std::vector<std::string> PinnedPortsTaken() const;  // pin keys
    // True while targets stay without a local port because every port of the range from
    // FirstPort is taken (the log says so once); NoFreeLocalPortText words it.
    bool LocalPortsExhausted() const;
    static std::string NoFreeLocalPortText(uint16_t firstPort);
    // Pins a target to a local port, or with 0 lets it go, and applies it at once: a target whose
    // forward has another port moves to the pinned one when it is free; when it is taken the target
    // stays without a local port until it is free (PinnedPortsTaken names it, the log says so).
    void PinLocalPort(const std::string& customer, const std::string& targetName, uint16_t port);

    // --- requests (fire and forget; the answer arrives as a "result") ---
    void DisconnectTunnel(int32_t tid);
    void ApprovePairing(int32_t tid);
    void DenyPairing(int32_t tid);
    void DeleteCustomer(const std::string& name);
    void RenameCustomer(const std::string& name, const std::string& newName);
    // cfgText, when given, must be JSON text; invalid or too deeply nested text throws (a
    // std::exception) before anything is sent.
    void ConfigureCustomer(const std::string& name, const std::string& newName, const std::string& url,
                           const std::string* cfgText);
    void UpdateCustomerApp(const std::string& name);
    void MoveCustomer(const std::string& name, const std::string& url);
    void SetUser(const std::string& name, const std::string& pass, const std::string& role);
    void DeleteUser(const std::string& name);
    void SetUserRights(const std::string& name, int32_t right, int32_t cfg);
    void ResetUserTotp(const std::string& name);
    void UnlockUser(const std::string& name);
    void ChangePassword(const std::string& oldPass, const std::string& newPass);
    void SetPolicy(const TPolicy& policy);
    void ConfirmTotp(const std::string& code);
    void RemoveTotp(const std::string& password);
    void SetProxy(bool enabled, const std::string& domain, const std::string& mode, const std::string& email,
                  const std::string& cert, const std::string& key, bool lan);
    void RequestProxyStatus(bool test);
    void SetServerUrl(const std::string& url);
    void SetServerLang(const std::string& lang);
    void SetServerName(const std::string& name);
    void RequestCustlog(const std::string& cid, int64_t from, int64_t to, const std::string& kinds,
                        const std::string& text, int32_t req);
    void RequestRemovedCustlog();
    void SetCustlogDays(int32_t days);
    // --- transfers (GUI thread; they block it and call progress every wait step) ---
    bool DownloadFile(const TUpdateFile& file, const std::string& path, const TProgressCallback& progress,
                      int64_t progressBase, int64_t progressTotal, std::string& error);
    bool DownloadAppPackage(const TUpdateFile& file, const std::string& path,
                            const TProgressCallback& progress, std::string& error);
    bool ExportBackup(const std::string& password, const std::string& backupPassword,
                      const TProgressCallback& progress, std::string& data, std::string& error);
    void ImportBackup(const std::string& password, const std::string& backupPassword,
                      const std::string& data);
    const std::string& DownloadKind() const;

    bool BeginTotp(const std::string& password, std::string& secret, std::string& uri, std::string& error);
    void GetCustlog(std::string& raw, int32_t& seq) const;
    void GetProxyStatus(std::string& raw, int32_t& seq) const;

    // --- credential vault and zero knowledge (techvault.h) ---
    TTechVault& Vault() { return *vault_; }
    void SetDeviceKey(const std::string& privHex, const std::string& deviceName) {
        vault_->SetDeviceKey(privHex, deviceName);
    }
    void SendDeviceHello() { vault_->SendDeviceHello(); }
    std::string GetDevicePub() const { return vault_->GetDevicePub(); }
    std::string GetDeviceCheckCode() const { return vault_->GetDeviceCheckCode(); }
    std::string GetZkState() const { return vault_->GetZkState(); }
    bool HasDataKey() const { return vault_->HasDataKey(); }
    bool ZkKeyMismatch() const { return vault_->ZkKeyMismatch(); }
    int32_t ZkPendingCount() const { return vault_->ZkPendingCount(); }
    bool GetCredentials(const std::string& name, const TProgressCallback& progress, std::string& text,
                        std::string& changed, std::string& by, bool& edit, std::string& error) {
        return vault_->GetCredentials(name, progress, text, changed, by, edit, error);
    }
    bool SetCredentials(const std::string& name, const std::string& text, const TProgressCallback& progress,
                        std::string& changed, std::string& by, std::string& error) {
        return vault_->SetCredentials(name, text, progress, changed, by, error);
    }
    bool ZkList(const TProgressCallback& progress, TZkDeviceArray& devices, std::string& state,
                std::string& recoveryPub, std::string& recoveryWrapped, std::string& error) {
        return vault_->ZkList(progress, devices, state, recoveryPub, recoveryWrapped, error);
    }
    bool ZkApprove(const std::string& pubHex, const TProgressCallback& progress, std::string& error) {
        return vault_->ZkApprove(pubHex, progress, error);
    }
    bool ZkRevoke(const std::string& pubHex, const TProgressCallback& progress, std::string& error) {
        return vault_->ZkRevoke(pubHex, progress, error);
    }
    static void NewRecoveryKey(std::string& text, std::string& privHex) {
        TTechVault::NewRecoveryKey(text, privHex);
    }
    bool ZkInit(const std::string& recoveryPrivHex, const TProgressCallback& progress, std::string& error) {
        return vault_->ZkInit(recoveryPrivHex, progress, error);
    }
    bool ZkRotate(const std::vector<std::string>& keepPubs, const TProgressCallback& progress,
                  std::string& error) {
        return vault_->ZkRotate(keepPubs, progress, error);
    }
    bool ZkOff(const TProgressCallback& progress, std::string& error) {
        return vault_->ZkOff(progress, error);
    }
    bool ZkRecover(const std::string& recoveryText, const TProgressCallback& progress, std::string& error) {
        return vault_->ZkRecover(recoveryText, progress, error);
    }
    bool ZkSetRecovery(const std::string& recoveryPrivHex, const TProgressCallback& progress,
                       std::string& error) {
        return vault_->ZkSetRecovery(recoveryPrivHex, progress, error);
    }

  private:
    bool WaitLoginAnswer(const std::string& assumedUser, std::string& error);
    void ApplyLoginInfo(const nlohmann::json& msg);
    void ApplyUpdateOffer(const nlohmann::json& msg);
    void ReaderLoop();
    void ConnectionLost(const std::string& reason);
    void DispatchTunnel(const std::string& mt, const nlohmann::json& msg);
    void CloseAllConns();
    // With dataLock_ held: opens and retargets the forwards the open targets want and notes each
    // row's local ports. New forwards go to started and those no longer wanted to stopping, both to
    // be handed to the tunnel poller after the lock (PassForwards).
    using TForwardList = std::vector<std::shared_ptr<TTechForward>>;
    void SyncForwards(TForwardList& started, TForwardList& stopping);
    void PassForwards(TForwardList& started, TForwardList& stopping);
    void CopyTargetsWithPorts(TTargetInfoArray& targets, int64_t& revision) const;
    void ForgetUnusedPorts();
    std::string ForwardsInput() const;
    int RangeOffset(uint16_t port) const;  // index in the scanned port range, or -1
    void AppendLog(const std::string& line);

    const uint16_t firstPort_;
    const TTechTimeouts timeouts_;

    // Connection: made by Connect, freed by Disconnect on the GUI thread once the threads that use
    // them have ended. sendLock_ guards the pointers for Send* from other threads.
    std::unique_ptr<TWsConn> ws_;
    std::unique_ptr<TSecureChannel> channel_;
    std::shared_ptr<TTechSender> sender_;
    mutable std::mutex sendLock_;
    mutable std::mutex dataLock_;
    std::unique_ptr<TKvnThread> reader_;
    // The reader thread's parser for state messages; its buffers are kept for the next one.
    std::unique_ptr<TStateParser> stateParser_;
    std::atomic<bool> loggedIn_{false};
    std::atomic<int64_t> lastRecvTick_{0};
    std::atomic<int64_t> lastPingTick_{0};
    std::atomic<int32_t> connCounter_{0};     // stream numbers, never reused
    std::unique_ptr<TTunnelPoller> tunnels_;  // the local tunnel sockets, for the client's life
    std::unique_ptr<TTechTransfers> transfers_;
    std::unique_ptr<TTechVault> vault_;  // device key, zero-knowledge state, credential requests

    // Identity (strings under dataLock_).
    std::string lostReason_;
    std::string user_;
    std::string role_;
    std::string serverVersion_;
    std::atomic<bool> needsSetup_{false};
    std::atomic<bool> awaitingCode_{false};
    std::atomic<bool> needPassword_{false};
    std::atomic<bool> needTotp_{false};
    std::string needWhy_;
    std::atomic<bool> ownTfa_{false};
    std::atomic<int32_t> credRight_{0};
    std::atomic<bool> credTfa_{false};
    std::atomic<int32_t> cfgRight_{0};
    TUpdateOffer clientUpdate_;

    // Mailboxes (dataLock_).
    TNewestLines results_;  // "+" or "-" and the text
    TNewestLines serverLog_;
    bool totpArrived_ = false;
    std::string totpSecret_, totpUri_;
    std::string custlogRaw_;
    int32_t custlogSeq_ = 0;
    std::string proxyStatusRaw_;
    int32_t proxyStatusSeq_ = 0;

    // Server state (dataLock_).
    TTargetInfoArray openTargets_;
    TTechCustomerArray customers_;
    TPairInfoArray pairs_;
    TListsRevisions listsRevisions_{0, 0, 0};
    TTechUserArray users_;
    TPolicy policy_;
    TUpdateFileArray apps_;
    TTechStats stats_;
    TTechProxy proxy_;
    std::atomic<int32_t> techs_{0};
    std::atomic<int64_t> statesApplied_{0};
    std::string techUrl_, serverName_, serverNameOwn_, serverLang_;
    bool lanDirect_ = false;
    int32_t custlogDays_ = -1;

    // Tunnels: forwards and port memory under dataLock_; the connections live in tunnels_.
    std::unordered_map<std::string, std::shared_ptr<TTechForward>> forwards_;  // by key
    std::map<std::string, uint16_t> portMemory_;
    std::map<std::string, uint16_t> pinnedPorts_;          // by pin key
    std::map<std::string, bool> portsSeen_;                // forward keys opened in this run
    std::map<std::string, bool> pinnedTaken_;              // pin keys whose port another program holds
    bool portsExhausted_ = false;                          // the last pass found the whole range taken
    std::vector<std::pair<uint16_t, uint16_t>> rowPorts_;  // local target and proxy port per open target
    // The rows' forward keys as the last pass served them (ForwardsInput); none while a pass is due
    // whatever the state brings (after a pin, new port memory, a logout, a key others kept from a
    // port).
    std::optional<std::string> servedInput_;
    int64_t servedRevision_ = -1;  // the targets' revision when servedInput_ was last found the same
};

}  // namespace kvn
