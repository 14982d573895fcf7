#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvn {

class TTechClient;
class TWindowServices;
class TZkApprovalsDialog;
struct TLocalSettings;

// The credential vault of the client: this PC's device key, the credentials dialog and the
// zero-knowledge administration (set-up wizard, recovery key, approvals, recovery of this PC).
class TCredentialsArea {
  public:
    // local: the address of the current login goes into the recovery key's file.
    TCredentialsArea(TTechClient& client, TWindowServices& window, const TLocalSettings& local);
    TCredentialsArea(const TCredentialsArea&) = delete;
    TCredentialsArea& operator=(const TCredentialsArea&) = delete;

    // Loads or makes this PC's device key for the server and user and announces it.
    void EnsureDeviceKey(const std::string& serverKey);
    void OpenCredentials(const std::string& customer);
    // Shows what the vault noticed about zero knowledge (a changed key or recovery key, a server
    // that says it is off), each once; every refresh tick.
    void ZkAnnounce();
    // Offers the set-up or announces waiting PCs to administrators; every refresh tick.
    void ZkPrompt();
    bool ZkSetupWizard();
    bool ShowRecoveryKey(const std::string& keyText, const std::string& explanation);
    // The approvals dialog and its actions (the server tab's "Freigaben …").
    void ZkApprovalsDialog();
    void ZkRefreshList();
    void ZkApprovePc();
    void ZkRevokePc();
    // After "Entziehen": the administrator ticks the approved PCs that keep the key; false: cancelled.
    bool ChooseKeptPcs(const std::string& revokedPub, std::vector<std::string>& kept);
    void ZkNewRecoveryKey();
    void ZkSwitch();
    // Approves this PC with the recovery key (the server tab's "Wiederherstellen …").
    void ZkRecoverPc();

    bool ZkSetupAsked = false;   // the set-up wizard was offered in this login
    int32_t ZkPendingShown = 0;  // the waiting count last announced

  private:
    TTechClient& client_;
    TWindowServices& window_;
    const TLocalSettings& local_;
    TZkApprovalsDialog* zkDialog_ = nullptr;  // while the approvals dialog is open
};

}  // namespace kvn
