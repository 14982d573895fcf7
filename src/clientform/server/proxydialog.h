#pragma once

#include <QDialog>
#include <string>

#include "techclient/records.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kvn {

// "Eingebauter Reverse Proxy": switch the server's built-in proxy on or off, its DNS name, the
// certificate (Let's Encrypt or own PEM files) and direct LAN access.
class TProxyDialog : public QDialog {
    Q_OBJECT
  public:
    TProxyDialog(QWidget* owner, const TTechProxy& proxy);

    bool Enabled() const;
    std::string Domain() const;  // trimmed
    std::string Mode() const;    // "own" or "acme"
    bool Lan() const;
    const std::string& CertPath() const { return certPath_; }
    const std::string& KeyPath() const { return keyPath_; }
    // The file dialogs' choice, also for tests.
    void SetCertPath(const std::string& path);
    void SetKeyPath(const std::string& path);

    QCheckBox* chkEnabled = nullptr;
    QLineEdit* edtDomain = nullptr;
    QRadioButton* rbAcme = nullptr;
    QRadioButton* rbOwn = nullptr;
    QPushButton* btnCert = nullptr;
    QPushButton* btnKey = nullptr;
    QLabel* lblCert = nullptr;
    QLabel* lblKey = nullptr;
    QCheckBox* chkLan = nullptr;

  private:
    void UpdateFileButtons();
    std::string certPath_, keyPath_;
};

}  // namespace kvn
