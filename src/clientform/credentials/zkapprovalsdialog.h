#pragma once

#include <QDialog>
#include <string>

#include "techclient/techvault.h"

class QLabel;
class QPushButton;

namespace kvn {

class TKvnGrid;

// "Zero Knowledge für Zugangsdaten – Freigaben": the PCs of the vault with their check codes and
// the administrator's actions, each handed to the main window through the signals.
class TZkApprovalsDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TZkApprovalsDialog(QWidget* owner);

    // Shows the list the server gave (mode and devices), or the reason there is none.
    void ShowList(const std::string& mode, TZkDeviceArray devices, const std::string& ownPub, bool ownKey);
    void ShowFailure(const std::string& error);
    // The PC of the selected row; false when none is selected.
    bool Selected(TZkDevice& device) const;

    const TZkDeviceArray& Devices() const { return devices_; }
    const std::string& Mode() const { return mode_; }

    QLabel* lblInfo = nullptr;
    TKvnGrid* grid = nullptr;
    QPushButton* btnApprove = nullptr;
    QPushButton* btnRevoke = nullptr;
    QPushButton* btnNewRecovery = nullptr;
    QPushButton* btnSwitch = nullptr;
    QPushButton* btnClose = nullptr;

  signals:
    void ApproveRequested();
    void RevokeRequested();
    void NewRecoveryKeyRequested();
    void SwitchRequested();

  private:
    TZkDeviceArray devices_;
    std::string mode_;
};

}  // namespace kvn
