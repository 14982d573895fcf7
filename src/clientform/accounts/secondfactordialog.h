#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;

namespace kvn {

// "Zweiten Faktor einrichten": the secret as QR code and as text for an authenticator app, and
// the field for the first code. Accepted by "Bestätigen".
class TSecondFactorDialog : public QDialog {
    Q_OBJECT
  public:
    // secret as the server sent it; uri is what the QR code holds.
    TSecondFactorDialog(QWidget* owner, const std::string& secret, const std::string& uri);

    QString Code() const;
    // A refusal of the code: shown in red, the code field emptied and focused.
    void ShowRefusal(const QString& text);

    QLabel* imgQr = nullptr;
    QLineEdit* edtSecret = nullptr;
    QLineEdit* edtCode = nullptr;
    QLabel* lblError = nullptr;
};

}  // namespace kvn
