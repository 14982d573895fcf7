#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/event.h"
#include "techclient/records.h"
#include "techclient/zkpin.h"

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
//
// Once this PC has seen zero knowledge on with a data key it verified, it remembers that (the pin,
// zkpin.h) and holds the server to it: no credential text goes out in the clear while the pin is
// on, and a changed check value or recovery key is announced. Only this PC's own switching off
// forgets the pin.
class TTechVault {
  public:
    using TLogLine = std::function<void(const std::string&)>;  // a German line for the log panel
    TTechVault(TTechClient& client, int64_t credReplyMs, int64_t zkReplyMs, TLogLine log);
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

    // --- what this PC remembers (zkpin.h) ---
    // Takes the pin from the file at path (this server and account) and keeps the file up to date
    // from now on. Without a file the pin lives in memory only.
    void UsePinFile(const std::string& path);
    bool ZkPinnedOn() const;
    // Whether this PC can make a new data key: it holds the current one and knows a recovery key
    // of its own (set up, set or proved here) to wrap it for; false with the reason otherwise.
    bool ZkCanRotate(std::string& error) const;
    // The pin is on but the server does not say "on": credentials are not sent.
    bool ZkDowngraded() const;
    // The next announcement for the views (German, to translate), each given once; false when none
    // waits.
    bool TakeZkAnnouncement(std::string& text);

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
    // A new data key for every credential, wrapped only for the approved PCs among keepPubs (and
    // this PC) and for the remembered recovery key.
    bool ZkRotate(const std::vector<std::string>& keepPubs, const TProgressCallback& progress,
                  std::string& error);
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
    // With lock_ held: compares the "zk" status just filed with the pin, pins a verified key and
    // queues the announcements (German) in lines. True when the pin changed.
    bool ComparePinLocked(std::vector<std::string>& lines);
    void AnnounceLocked(const std::string& german, std::vector<std::string>& lines);
    void ComparePinnedRecovery(const std::string& state, const std::string& rpub);
    bool SendNewKey(const nlohmann::ordered_json& request, const std::string& op, const std::string& check,
                    const std::string& rpub, const TProgressCallback& progress, std::string& error);
    // Changes the pin under the lock, then writes it (outside the lock).
    void ChangePin(const std::function<void(TZkPin&)>& change);
    void SavePin();
    void Log(const std::vector<std::string>& lines) const;

    TTechClient& client_;
    const int64_t credReplyMs_, zkReplyMs_;
    const TLogLine log_;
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

    // The pin and its file (empty: memory only); pinVersion_ counts changes so that the newest is
    // the one written last.
    TZkPin pin_;
    std::string pinPath_;
    uint64_t pinVersion_ = 0;
    std::string ownCheck_;       // check value of a key this PC itself set up or rotated to
    bool switchingOff_ = false;  // this PC's own "zk-off" is on its way
    bool downgradeAnnounced_ = false;
    std::string announcedCheck_, announcedRpub_;
    std::vector<std::string> announcements_;  // German, for TakeZkAnnouncement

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
