#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kvn {

// "Zero Knowledge für Zugangsdaten – Wiederherstellungsschlüssel": the explanation, the key text
// to copy or save, and "Weiter" only once the user confirms keeping it safe. fileText makes the
// recovery key text file's content on request.
class TRecoveryKeyDialog : public QDialog {
    Q_OBJECT
  public:
    TRecoveryKeyDialog(QWidget* owner, const QString& keyText, const QString& explanation,
                       std::function<std::string()> fileText);
    ~TRecoveryKeyDialog() override;

    QLabel* lblExplain = nullptr;
    QPlainTextEdit* mmZkRec = nullptr;
    QPushButton* btnCopy = nullptr;
    QPushButton* btnSave = nullptr;
    QCheckBox* chkKept = nullptr;
    QPushButton* btnZkRecOk = nullptr;
    QPushButton* btnCancel = nullptr;

  private:
    void SaveFile();
    std::function<std::string()> fileText_;
};

}  // namespace kvn
