/*
 * Presents a new second-factor secret as a QR code and as text, and takes the first code from the
 * app. The dialog does not check the code: confirming merely closes it, and the caller fetches the
 * text with Code and has the server decide. After a refusal the caller puts the reason in with
 * ShowRefusal and runs the same object again, so the secret shown stays the same.
 */
#include "clientform/accounts/secondfactordialog.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "clientform/accounts/accounttexts.h"
#include "kvnui/plaintext.h"
#include "kvnui/qrbitmap.h"
#include "kvnui/qtext.h"

namespace kvn {

namespace {

// The family is looked up first because QFont accepts a missing name and silently substitutes
// another font, which need not be monospaced.
QFont FixedFont() {
    return QFontDatabase::families().contains(QStringLiteral("Consolas"))
               ? QFont(QStringLiteral("Consolas"))
               : QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

QLabel* WrappedLabel(const QString& text, QWidget* parent, const QRect& rect) {
    auto* label = PlainLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(rect);
    return label;
}

}  // namespace

// secret and uri are read only during construction, so the caller may wipe its strings afterwards;
// the widgets hold their own text and image.
TSecondFactorDialog::TSecondFactorDialog(QWidget* owner, const std::string& secret, const std::string& uri)
    : QDialog(owner) {
    setWindowTitle(TQ("Zweiten Faktor einrichten"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setFixedSize(600, 372);

    imgQr = new QLabel(this);
    imgQr->setGeometry(16, 16, 240, 240);
    imgQr->setAlignment(Qt::AlignCenter);
    // A failed QR code does not end the dialog, since the secret can still be typed from the field
    // below.
    try {
        imgQr->setPixmap(QPixmap::fromImage(QrBitmap(uri)));
    } catch (const TQrError&) {
        // The encoder's message quotes the link, and with it the secret: it is not shown.
        imgQr->setWordWrap(true);
        imgQr->setText(
            TQ("Der QR-Code lässt sich nicht erzeugen. Bitte den Schlüssel unten von Hand eintippen."));
    }

    WrappedLabel(
        TQ("1.  Auf dem Handy den Microsoft Authenticator öffnen (jede andere Authenticator-App geht "
           "auch).\r\n\r\n") +
            TQ("2.  „+“ bzw. „Konto hinzufügen“ wählen, dann „Anderes Konto (Google, Facebook "
               "usw.)“.\r\n\r\n") +
            TQ("3.  Den QR-Code links scannen. Geht das nicht: „Code manuell eingeben“ und den Schlüssel "
               "unten eintippen ") +
            TQ("(Kontoname: KVN).\r\n\r\n") +
            TQ("4.  Die App zeigt jetzt alle 30 Sekunden einen neuen 6-stelligen Code. Den aktuellen unten "
               "eintragen."),
        this, QRect(276, 16, 308, 200));

    PlainLabel(TQ("Schlüssel"), this)->move(16, 272);
    edtSecret = new QLineEdit(QStr(GroupedSecret(secret)), this);
    // Read-only rather than disabled, so the text can still be selected and copied.
    edtSecret->setReadOnly(true);
    edtSecret->setFont(FixedFont());
    edtSecret->setGeometry(150, 268, 434, 23);

    auto* codeLabel = PlainLabel(TQ("Code aus der App"), this);
    QFont bold = codeLabel->font();
    bold.setBold(true);
    codeLabel->setFont(bold);
    codeLabel->move(16, 306);
    edtCode = new QLineEdit(this);
    // One more than the six digits, so a code typed as "123 456" fits.
    edtCode->setMaxLength(7);
    edtCode->setGeometry(150, 302, 100, 23);

    // Empty at first; its place beside the code field is reserved for the text of ShowRefusal.
    lblError = WrappedLabel(QString(), this, QRect(262, 300, 322, 32));
    QPalette red = lblError->palette();
    red.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    lblError->setPalette(red);

    auto* confirm = new QPushButton(TQ("Bestätigen"), this);
    confirm->setGeometry(374, 334, 104, 28);
    confirm->setDefault(true);
    auto* cancel = new QPushButton(TQ("Abbrechen"), this);
    cancel->setGeometry(486, 334, 98, 28);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    edtCode->setFocus();
    if (owner) move(owner->window()->geometry().center() - rect().center());
}

// Removes blanks at both ends only: " 123456" becomes "123456", while "123 456" keeps its inner
// blank.
QString TSecondFactorDialog::Code() const {
    return edtCode->text().trimmed();
}

// Meant for the time between two runs of the dialog. The text stays visible until the next refusal
// replaces it.
void TSecondFactorDialog::ShowRefusal(const QString& text) {
    lblError->setText(text);
    edtCode->clear();
    edtCode->setFocus();
}

}  // namespace kvn
