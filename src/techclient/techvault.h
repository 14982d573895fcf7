#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/event.h"
#include "techclient/records.h"

namespace kvn {

class TTechClient;

// One PC in the zero-knowledge approval list.
struct TZkDevice {
    std::string pub;  // device public key, lowercase
    std::string user;
    std::string device;
    std::string state;  // "ok" for approved PCs
    std::string created;
    std::string by;
    std::string at;
    std::string code;  // check code of pub
};
using TZkDeviceArray = std::vector<TZkDevice>;

// The credential vault as this PC sees it: the device key it announces, the zero-knowledge state
// and data key the server's "zk" messages give, the credential requests (decrypting and
// encrypting while zero knowledge is on) and the administrators' zero-knowledge operations.
// Owned by TTechClient; the reader files "zk", "cred" and "zk-reply" here, every request runs on
// the GUI thread. Failures come back as false plus a German message.
class TTechVault {
  public:
    TTechVault(TTechClient& client, int64_t credReplyMs, int64_t zkReplyMs);
    ~TTechVault();
    TTechVault(const TTechVault&) = delete;
    TTechVault& operator=(const TTechVault&) = delete;

    // --- device key and state ---
    void ResetAtLogin();
    void SetDeviceKey(const std::string& privHex, const std::string& deviceName);
    void SendDeviceHello();
    std::string GetDevicePub() const;
    std::string GetDeviceCheckCode() const;
    std::string GetZkState() const;
    bool HasDataKey() const;
    bool ZkKeyMismatch() const;
    int32_t ZkPendingCount() const;

    // --- reader thread ---
    void ApplyZk(const nlohmann::json& msg);
    void FileCred(const nlohmann::json& msg);
    void FileZkReply(const std::string& text, const nlohmann::json& msg);

    // --- credentials ---
    bool GetCredentials(const std::string& name, const TProgressCallback& progress, std::string& text,
                        std::string& changed, std::string& by, bool& edit, std::string& error);
    bool SetCredentials(const std::string& name, const std::string& text, const TProgressCallback& progress,
                        std::string& changed, std::string& by, std::string& error);

    // --- zero-knowledge operations ---
    bool ZkList(const TProgressCallback& progress, TZkDeviceArray& devices, std::string& state,
                std::string& recoveryPub, std::string& recoveryWrapped, std::string& error);
    bool ZkApprove(const std::string& pubHex, const TProgressCallback& progress, std::string& error);
    bool ZkRevoke(const std::string& pubHex, const TProgressCallback& progress, std::string& error);
    static void NewRecoveryKey(std::string& text, std::string& privHex);
    bool ZkInit(const std::string& recoveryPrivHex, const TProgressCallback& progress, std::string& error);
    bool ZkRotate(const TProgressCallback& progress, std::string& error);
    bool ZkOff(const TProgressCallback& progress, std::string& error);
    bool ZkRecover(const std::string& recoveryText, const TProgressCallback& progress, std::string& error);
    bool ZkSetRecovery(const std::string& recoveryPrivHex, const TProgressCallback& progress,
                       std::string& error);

  private:
    struct TAllItems {
        int64_t rev = 0;
        bool plain = true;
        nlohmann::ordered_json items = nlohmann::ordered_json::array();
    };
    bool CredRequest(const nlohmann::ordered_json& request, const std::string& name, const std::string& op,
                     const TProgressCallback& progress, std::string& error);
    bool ZkRequest(const nlohmann::ordered_json& request, const std::string& op,
                   const TProgressCallback& progress, nlohmann::json& answer, std::string& error);
    bool ZkFetchAll(const TProgressCallback& progress, TAllItems& all, std::string& error);
    // Waits for ReplyEvent in 250 ms steps until arrived says so, the limit passes or the login ends.
    bool WaitReply(const std::function<bool()>& arrived, int64_t limitMs, const TProgressCallback& progress);
    std::string DataKeyCopy() const;

    TTechClient& client_;
    const int64_t credReplyMs_, zkReplyMs_;
    TAutoResetEvent replyEvent_;
    mutable std::mutex lock_;  // everything below; never held while sending or waiting

    // Zero-knowledge state.
    std::string devicePriv_;
    std::string devicePub_;
    std::string deviceName_;
    std::string zkState_;
    std::string zkDev_;
    std::string zkCheck_;
    int32_t zkPending_ = 0;
    std::string storedWrapped_;
    std::string dataKey_;
    bool keyMismatch_ = false;

    // Credential answer mailbox and the pending credential request.
    std::string credName_, credOp_;
    bool credArrived_ = false;
    std::string credText_, credChanged_, credBy_, credError_;
    bool credEdit_ = false, credZk_ = false, credZkPending_ = false;

    // Zero-knowledge answer mailbox.
    std::string zkOp_;
    bool zkArrived_ = false;
    std::string zkRaw_;
};

}  // namespace kvn
