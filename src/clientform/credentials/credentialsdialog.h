#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kvn {

// "Zugangsdaten – <customer>": the customer's credential text in a box, editable or view-only.
// Closing with unsaved changes other than through "Speichern" asks first.
class TCredentialsDialog : public QDialog {
    Q_OBJECT
  public:
    struct TInfo {
        std::string customer, changed, by;
        bool edit = false;
        bool zk = false;          // zero knowledge is on
        bool downgraded = false;  // zero knowledge was on and the server says it is not: a warning
    };
    TCredentialsDialog(QWidget* owner, const TInfo& info, const QString& text);

    QString Text() const;
    bool Modified() const;

    QLabel* lblChanged = nullptr;
    QPlainTextEdit* mmCred = nullptr;
    QLabel* lblNote = nullptr;
    QPushButton* btnSave = nullptr;  // only when editing is allowed
    QPushButton* btnCancel = nullptr;

  public slots:
    void reject() override;

  private:
    const bool edit_;
};

}  // namespace kvn
