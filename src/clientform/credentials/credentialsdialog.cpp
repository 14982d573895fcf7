/*
 * Shows the credential text of one customer in a window that is editable or read-only depending on
 * info.edit. Saving is not done here: the save button merely accepts the dialog, and the caller
 * then reads Modified() and Text() and sends the request. Since the text stays in the box after
 * closing, the caller can run the same dialog again when saving failed. Leaving by way of reject()
 * first asks about unsaved changes.
 */
#include "clientform/credentials/credentialsdialog.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "kvnui/dialogs.h"
#include "kvnui/plaintext.h"
#include "kvnui/qtext.h"

namespace kvn {

namespace {

constexpr const char* kGrey = "color: #707070;";

QFont FixedFont() {
    // Uses Consolas where it is installed and the system's fixed-width font elsewhere, so that
    // columns in the text line up.
    QFont font = QFontDatabase::families().contains(QStringLiteral("Consolas"))
                     ? QFont(QStringLiteral("Consolas"))
                     : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    return font;
}

constexpr const char* kWarning = "color: #C0392B;";

// Where the text lies, or the warning that the server dropped zero knowledge behind this PC's back.
QString NoteText(const TCredentialsDialog::TInfo& info) {
    // Tested before zk, so the warning wins over both ordinary notes.
    if (info.downgraded)
        return TQ(
            "Achtung: Der Server meldet Zero Knowledge als aus. Der Text kam unverschlüsselt; Speichern "
            "ist gesperrt.");
    if (info.zk)
        return TQ(
            "Zero Knowledge: nur auf freigegebenen PCs lesbar, der Server kennt den Inhalt "
            "nicht. Jedes Öffnen und Ändern wird protokolliert.");
    return TQ(
        "Liegt nur verschlüsselt auf dem KVN-Server, nie auf diesem PC. Jedes Öffnen "
        "und Ändern wird protokolliert.");
}

// At most 16 characters of the server's date text.
QString DateHead(const std::string& changed) {
    // A shorter text is kept whole. A date written as yyyy-mm-dd hh:mm:ss would lose its seconds:
    // 10 characters of date, a blank and 5 of time make 16.
    return QStr(changed).left(16);
}

}  // namespace

TCredentialsDialog::TCredentialsDialog(QWidget* owner, const TInfo& info, const QString& text)
    : QDialog(owner), edit_(info.edit) {
    setWindowTitle(TQ("Zugangsdaten – ") + QStr(info.customer));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    resize(680, 520);
    setMinimumSize(420, 300);

    QString changed = TQ("Für diesen Kunden ist noch nichts hinterlegt.");
    if (!info.changed.empty()) {
        changed = TQ("Zuletzt geändert am %s von %s");
        // The placeholders are filled in turn: once the first is replaced by the date, the same
        // search finds the one for the name. A translation that lacks one is left as it is.
        const int first = changed.indexOf(QStringLiteral("%s"));
        if (first >= 0) changed.replace(first, 2, DateHead(info.changed));
        const int second = changed.indexOf(QStringLiteral("%s"));
        if (second >= 0) changed.replace(second, 2, QStr(info.by));
    }
    if (!info.edit) changed += TQ("   ·   nur ansehen");
    lblChanged = PlainLabel(changed, this);
    lblChanged->setStyleSheet(kGrey);

    mmCred = new QPlainTextEdit(this);
    mmCred->setObjectName(QStringLiteral("mmCred"));
    mmCred->setFont(FixedFont());
    mmCred->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmCred->setTabChangesFocus(false);
    // No undo history: the text is kept once, in the box only.
    mmCred->setUndoRedoEnabled(false);
    mmCred->setPlainText(text);
    // Makes the loaded text the baseline for Modified(), so it has to come after setPlainText.
    mmCred->document()->setModified(false);
    mmCred->setReadOnly(!info.edit);
    if (!info.edit) {
        QPalette grey = mmCred->palette();
        // The button colour as background shows that the box takes no input.
        grey.setColor(QPalette::Base, palette().color(QPalette::Button));
        mmCred->setPalette(grey);
    }

    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(48);
    lblNote = PlainLabel(NoteText(info), bottom);
    lblNote->setWordWrap(true);
    lblNote->setGeometry(10, 6, 400, 36);
    lblNote->setStyleSheet(info.downgraded ? kWarning : kGrey);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 10, 10, 0);
    buttons->setSpacing(6);
    buttons->addStretch();
    // btnSave is created only for an editable text, so do not count on it in read-only mode.
    if (info.edit) {
        btnSave = new QPushButton(TQ("Speichern"), bottom);
        btnSave->setFixedSize(100, 28);
        connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);
        buttons->addWidget(btnSave, 0, Qt::AlignTop);
    }
    btnCancel = new QPushButton(info.edit ? TQ("Abbrechen") : TQ("Schließen"), bottom);
    btnCancel->setFixedSize(100, 28);
    // Escape and the window's close button also end in reject(), so they meet the same question as
    // this button.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(btnCancel, 0, Qt::AlignTop);
    bottom->setLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(10, 0, 10, 0);
    top->addWidget(lblChanged);
    layout->addLayout(top);
    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(10, 0, 10, 0);
    middle->addWidget(mmCred);
    // The stretch of 1 gives extra height to the text box; the bottom bar keeps its 48 pixels.
    layout->addLayout(middle, 1);
    layout->addWidget(bottom);
    mmCred->setFocus();
}

QString TCredentialsDialog::Text() const {
    return mmCred->toPlainText();
}

bool TCredentialsDialog::Modified() const {
    // Tells whether the text was touched, not whether it differs: typing a character and deleting
    // it again still counts as a change.
    return mmCred->document()->isModified();
}

void TCredentialsDialog::reject() {
    // A read-only or unchanged text closes at once. Otherwise every answer but yes keeps the
    // window and the text.
    if (edit_ && Modified() &&
        MessageDlgT("Zugangsdaten", "Die Änderungen wurden nicht gespeichert. Verwerfen?",
                    TMsgDlgType::Confirmation, mbYes | mbNo, mrNo) != mrYes)
        return;
    QDialog::reject();
}

}  // namespace kvn
