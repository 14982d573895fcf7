#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kvn {

// The white, fixed-size frame of the login and set-up dialogs with the dark logo header.
class TLoginFrame : public QDialog {
    Q_OBJECT
  public:
    TLoginFrame(QWidget* parent, const QString& caption, const QString& subtitle, int clientHeight);

    // A label at (16, top + 4) and an edit at (130, top), 330 wide.
    QLineEdit* AddField(const QString& label, int top, const QString& text, bool masked,
                        const QString& placeholder = {});
    // The red message line.
    QLabel* AddMessage(int top, const QString& text);
    QPushButton* AddButton(const QString& caption, int left, int top, int width, int result);

    // Ends the dialog with a result of its own (OK, Retry, Cancel).
    enum Result { Cancel = 0, Ok = 1, Retry = 2 };
};

// "Anmeldung am KVN-Server": server, user and password.
class TLoginDialog : public TLoginFrame {
    Q_OBJECT
  public:
    TLoginDialog(QWidget* parent, const QString& serverUrl, const QString& userName, const QString& message);

    QLineEdit* edtServer;
    QLineEdit* edtUser;
    QLineEdit* edtPassword;
    QLabel* lblMessage;
};

// "Ersteinrichtung des KVN-Servers": set-up code, first administrator and password twice.
class TSetupDialog : public TLoginFrame {
    Q_OBJECT
  public:
    TSetupDialog(QWidget* parent, const QString& serverUrl, const QString& code, const QString& user,
                 const QString& message);

    QLineEdit* edtCode;
    QLineEdit* edtUser;
    QLineEdit* edtPassword;
    QLineEdit* edtPassword2;
    QLabel* lblMessage;
};

}  // namespace kvn
