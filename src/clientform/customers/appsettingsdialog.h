#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace kvn {

struct TTechCustomer;

// "App-Einstellungen – <name>": name, backend address and, when the app reports its settings
// (appcfg), operating mode, targets and the dial-in data.
class TAppSettingsDialog : public QDialog {
    Q_OBJECT
  public:
    TAppSettingsDialog(QWidget* owner, const TTechCustomer& customer);

    bool HasCfg() const { return hasCfg_; }
    // What "cust-config" sends, from the fields: the new name (the current one when emptied),
    // the new address (empty when unchanged apart from letter case) and the settings as JSON
    // text (empty without settings).
    std::string NewName() const;
    std::string NewUrl() const;
    std::string CfgText() const;

    QLineEdit* edtName = nullptr;
    QLineEdit* edtUrl = nullptr;
    QComboBox* cbMode = nullptr;
    QPlainTextEdit* memTargets = nullptr;
    QLineEdit* edtNumber = nullptr;
    QLineEdit* edtHw = nullptr;
    QCheckBox* chkCallerCheck = nullptr;
    QLineEdit* edtCallers = nullptr;
    QSpinBox* spnMaxHours = nullptr;
    QLabel* lblNote = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;

  private:
    const std::string name_;
    const std::string url_;
    bool hasCfg_ = false;
};

}  // namespace kvn
