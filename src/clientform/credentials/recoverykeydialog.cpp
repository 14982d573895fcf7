/*
 * Builds the modal form that shows the recovery key and offers three ways to keep it: reading it,
 * copying it and saving it to a file. The constructor places every control by fixed coordinates,
 * working downwards from the measured height of the explanation. Copying takes the text from the
 * box, while saving calls the fileText function handed in, so the file's content is made only when
 * it is wanted. The dialog is accepted through a button that stays disabled until the box
 * confirming safe storage is ticked.
 */
#include "clientform/credentials/recoverykeydialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "kvncryptb/hex.h"
#include "kvnui/dialogs.h"
#include "kvnui/plaintext.h"
#include "kvnui/qtext.h"
#include "kvnui/secretclipboard.h"
#include "platform/atomicfile.h"

namespace kvn {

namespace {

constexpr int kWidth = 640;
constexpr int kInner = 608;

// Falls back to the system's fixed-width font when Consolas is not installed; both get the same
// size, because the key box below has a fixed height.
QFont KeyFont() {
    QFont font = QFontDatabase::families().contains(QStringLiteral("Consolas"))
                     ? QFont(QStringLiteral("Consolas"))
                     : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(11);
    return font;
}

}  // namespace

TRecoveryKeyDialog::TRecoveryKeyDialog(QWidget* owner, const QString& keyText, const QString& explanation,
                                       std::function<std::string()> fileText)
    : QDialog(owner), fileText_(std::move(fileText)) {
    setWindowTitle(TQ("Zero Knowledge für Zugangsdaten – Wiederherstellungsschlüssel"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    lblExplain = PlainLabel(explanation, this);
    lblExplain->setWordWrap(true);
    lblExplain->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Word wrap has to be on before this, since heightForWidth only gives a height for wrapping
    // text. A short text of 40 pixels gets 60, a longer one of 70 gets 78.
    const int needed = lblExplain->heightForWidth(kInner);
    const int height = needed < 52 ? 60 : needed + 8;
    lblExplain->setGeometry(16, 14, kInner, height);

    // From here top carries the position down. With an explanation height of 60 the key box starts
    // at 98, the buttons at 172, the checkbox at 216 and the last row at 264, which makes the
    // dialog 308 high.
    int top = 14 + height + 24;
    mmZkRec = new QPlainTextEdit(keyText, this);
    mmZkRec->setObjectName(QStringLiteral("mmZkRec"));
    mmZkRec->setReadOnly(true);
    mmZkRec->setUndoRedoEnabled(false);
    // With both scroll bars off, a long line must break anywhere or its end would be out of reach.
    mmZkRec->setWordWrapMode(QTextOption::WrapAnywhere);
    mmZkRec->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmZkRec->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmZkRec->setFont(KeyFont());
    mmZkRec->setGeometry(16, top, kInner, 66);

    top += 74;
    btnCopy = new QPushButton(TQ("Kopieren"), this);
    btnCopy->setGeometry(16, top, 120, 28);
    connect(btnCopy, &QPushButton::clicked, this,
            [this] { CopySecretToClipboard(mmZkRec->toPlainText().trimmed()); });
    btnSave = new QPushButton(TQ("Als Datei speichern …"), this);
    btnSave->setGeometry(144, top, 190, 28);
    connect(btnSave, &QPushButton::clicked, this, &TRecoveryKeyDialog::SaveFile);

    top += 44;
    chkKept = new QCheckBox(
        TQ("Ich habe den Wiederherstellungsschlüssel sicher aufbewahrt (Tresor, Passwort-Manager)."), this);
    chkKept->setGeometry(16, top, kInner, 24);

    top += 48;
    btnZkRecOk = new QPushButton(TQ("Weiter"), this);
    btnZkRecOk->setObjectName(QStringLiteral("btnZkRecOk"));
    btnZkRecOk->setGeometry(404, top, 110, 30);
    btnZkRecOk->setDefault(true);
    btnZkRecOk->setEnabled(false);
    connect(btnZkRecOk, &QPushButton::clicked, this, &QDialog::accept);
    // toggled passes the new state on, so taking the tick away disables the button again.
    connect(chkKept, &QCheckBox::toggled, btnZkRecOk, &QPushButton::setEnabled);
    btnCancel = new QPushButton(TQ("Abbrechen"), this);
    btnCancel->setGeometry(522, top, 102, 30);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(kWidth, top + 44);
}

TRecoveryKeyDialog::~TRecoveryKeyDialog() {
    mmZkRec->clear();  // the box's own copy; Qt's internal buffers cannot be wiped
}

void TRecoveryKeyDialog::SaveFile() {
    QFileDialog dialog(this, TQ("Wiederherstellungsschlüssel speichern"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(TQ("Textdatei") + QStringLiteral(" (*.txt)"));
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(QStringLiteral("KVN-Wiederherstellungsschluessel.txt"));
    // Asking before overwriting is the dialog's default.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // The text is made only after a path was chosen, so a cancelled dialog never creates this copy
    // of the key.
    std::string text = fileText_();
    const bool ok = WriteFileAtomic(StdStr(dialog.selectedFiles().front()), text);
    // Comes before the message box, which would otherwise keep the key text in memory for as long
    // as it stays open.
    Wipe(text);
    if (!ok)
        MessageDlgT("Wiederherstellungsschlüssel speichern", "Die Datei ließ sich nicht speichern.",
                    TMsgDlgType::Error, mbOK);
}

}  // namespace kvn
