/*
 * Builds the login and set-up windows from absolutely placed widgets on one shared frame. The
 * frame's constructor paints the header, then the derived constructors add fields, messages and
 * buttons at pixel positions that have to fit the height they passed in. Input is neither checked
 * nor sent from here: a button click just ends the dialog with its result code, and the caller
 * reads the edits while the dialog object still exists.
 */
#include "clientform/login/logindialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "clientform/window/logo.h"
#include "kvnui/plaintext.h"
#include "kvnui/qtext.h"
#include "kvnupdate/versions.h"

namespace kvn {

namespace {

// Changes one role in a copy of the palette and sets it back, so the widget's other colours stay
// as they were.
void SetTextColor(QWidget* w, const QColor& color) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    w->setPalette(pal);
}

// With points at 0 the label keeps its inherited font size. The parent owns the label.
QLabel* Label(QWidget* parent, const QString& text, const QRect& geometry, const QColor& color, int points,
              bool bold) {
    auto* label = PlainLabel(text, parent);
    label->setGeometry(geometry);
    SetTextColor(label, color);
    QFont font = label->font();
    if (points > 0) font.setPointSize(points);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

}  // namespace

TLoginFrame::TLoginFrame(QWidget* parent, const QString& caption, const QString& subtitle, int clientHeight)
    : QDialog(parent) {
    setWindowTitle(caption);
    setFixedSize(480, clientHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* header = new QWidget(this);
    header->setGeometry(0, 0, 480, 76);
    // A child widget paints its own Window colour only with auto fill on; without it the white
    // title would stand on the white frame.
    header->setAutoFillBackground(true);
    QPalette headerPal = header->palette();
    headerPal.setColor(QPalette::Window, QColor(0x2B, 0x30, 0x38));
    header->setPalette(headerPal);
    auto* logo = new QLabel(header);
    logo->setGeometry(22, 14, 48, 48);
    QPixmap picture;
    // If no logo can be loaded the label stays empty and the dialog still works. A 96 x 48 picture
    // would be scaled to 48 x 24.
    if (LoadLogo(picture))
        logo->setPixmap(picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    Label(header, QStringLiteral("Keyed Vault Network"), QRect(86, 18, 360, 24), Qt::white, 13, true);
    Label(header, subtitle, QRect(87, 44, 360, 16), QColor(0xAA, 0xB2, 0xBD), 8, false);
}

QLineEdit* TLoginFrame::AddField(const QString& label, int top, const QString& text, bool masked,
                                 const QString& placeholder) {
    Label(this, label, QRect(16, top + 4, 110, 17), QColor(0x1F, 0x23, 0x28), 0, false);
    auto* edit = new QLineEdit(text, this);
    edit->setGeometry(130, top, 330, 23);
    edit->setPlaceholderText(placeholder);
    // Masking affects the display alone; text() still returns what was typed.
    if (masked) edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// Text wraps inside a fixed height of 34 pixels, and whatever needs more is cut off.
QLabel* TLoginFrame::AddMessage(int top, const QString& text) {
    QLabel* label = Label(this, text, QRect(16, top, 448, 34), QColor(0x80, 0x00, 0x00), 0, false);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QPushButton* TLoginFrame::AddButton(const QString& caption, int left, int top, int width, int result) {
    auto* button = new QPushButton(caption, this);
    button->setGeometry(left, top, width, 30);
    // done() makes exec() return this result. Cancel is 0 like QDialog::Rejected, so Escape counts
    // as Cancel too.
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    if (result == Ok) button->setDefault(true);
    return button;
}

TLoginDialog::TLoginDialog(QWidget* parent, const QString& serverUrl, const QString& userName,
                           const QString& message)
    : TLoginFrame(parent, TQ("Anmeldung am KVN-Server"),
                  TQ("KVN-Client  ·  Version ") + QString::fromLatin1(ClientVersion()), 300) {
    edtServer =
        AddField(TQ("Server"), 96, serverUrl, false, QStringLiteral("wss://kvn.example.net/kvn-tech"));
    edtUser = AddField(TQ("Benutzername"), 130, userName, false);
    edtPassword = AddField(TQ("Passwort"), 164, QString(), true);
    lblMessage = AddMessage(202, message);
    AddButton(TQ("Anmelden"), 256, 256, 104, Ok);
    AddButton(TQ("Beenden"), 366, 256, 96, Cancel);
    // Focus goes to the first empty field: with a known server but no user name that is edtUser,
    // with both known it is the password.
    QLineEdit* focus = serverUrl.isEmpty() ? edtServer : userName.isEmpty() ? edtUser : edtPassword;
    focus->setFocus();
}

TSetupDialog::TSetupDialog(QWidget* parent, const QString& serverUrl, const QString& code,
                           const QString& user, const QString& message)
    : TLoginFrame(parent, TQ("Ersteinrichtung des KVN-Servers"), TQ("Ersteinrichtung  ·  neuer KVN-Server"),
                  392) {
    // AddMessage serves for the introduction as well, so its height and red colour are overridden
    // afterwards.
    QLabel* text = AddMessage(90, TQ("Auf " + StdStr(serverUrl) +
                                     " gibt es noch kein Konto. Lege jetzt den ersten Administrator an."));
    text->setGeometry(16, 90, 448, 36);
    SetTextColor(text, QColor(0x1F, 0x23, 0x28));
    edtCode = AddField(TQ("Einrichtungscode"), 132, code, false, QStringLiteral("1234-5678"));
    edtUser = AddField(TQ("Benutzername"), 166, user.isEmpty() ? QStringLiteral("admin") : user, false);
    edtPassword = AddField(TQ("Passwort"), 200, QString(), true, TQ("mindestens 8 Zeichen"));
    edtPassword2 = AddField(TQ("wiederholen"), 234, QString(), true);
    lblMessage = AddMessage(272, message);
    AddButton(TQ("Einrichten"), 232, 344, 128, Ok);
    // Retry differs from both Ok and Cancel, so the caller can return to the login dialog instead
    // of ending.
    AddButton(TQ("Anderer Server …"), 16, 344, 140, Retry);
    AddButton(TQ("Beenden"), 366, 344, 96, Cancel);
    edtCode->setFocus();
}

}  // namespace kvn
