/*
 * Shows a policy in a form with fixed pixel positions and reads the form back into a new policy.
 * The constructor moves a running y down the form, partly through NumberRow, and Edited collects
 * the values after the dialog was accepted. Nothing is sent or stored here; that is left to the
 * caller. The second-factor mode travels as a list position, so kModes, the list entries and the
 * preselection must keep the same order.
 */
#include "clientform/accounts/policydialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "kvnui/kvnstyle.h"
#include "kvnui/plaintext.h"
#include "kvnui/qtext.h"

namespace kvn {

namespace {

// The combo box (28 + 476) and the cancel button (406 + 98) both end at 504, which leaves a margin
// of 16.
constexpr int kWidth = 520;
// The modes in the order of the list.
const char* const kModes[] = {"off", "optional", "admin", "all"};

// Takes y by value, so the caller has to add the distance to the next row itself.
QLabel* Heading(QWidget* parent, const char* text, int y) {
    auto* label = PlainLabel(TQ(text), parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xA8, 0x5A, 0x06));
    label->setPalette(palette);
    label->setGeometry(16, y, 480, 20);
    return label;
}

QLabel* Muted(QWidget* parent, const QString& text) {
    auto* label = PlainLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colors::kMutedText);
    label->setPalette(palette);
    return label;
}

// A number row: label, spin edit and unit; y moves on by 30.
QSpinBox* NumberRow(QWidget* parent, int& y, const char* label, int low, int high, int value,
                    const char* unit) {
    QLabel* caption = PlainLabel(TQ(label), parent);
    caption->setGeometry(28, y + 4, 250, 17);
    auto* edit = new QSpinBox(parent);
    caption->setBuddy(edit);  // names the edit for screen readers
    // The range must be set before the value: a new spin box allows only 0 to 99 and would cut a
    // maximum age of 365 down to 99. A value outside the range is clamped too, so a minimum length
    // of 6 appears, and is read back, as 8.
    edit->setRange(low, high);
    edit->setValue(value);
    edit->setGeometry(290, y, 70, 23);
    Muted(parent, TQ(unit))->setGeometry(368, y + 4, 150, 17);
    y += 30;
    return edit;
}

// Leaves y alone, so two boxes can share a row: the left one ends at 28 + 230 = 258, before the
// right one starts at 270.
QCheckBox* Check(QWidget* parent, const char* text, int x, int y, bool checked) {
    auto* box = new QCheckBox(TQ(text), parent);
    box->setGeometry(x, y, 230, 22);
    box->setChecked(checked);
    return box;
}

}  // namespace

// All controls get the dialog as parent, and Qt deletes them with it; the public pointers are
// valid only as long as the dialog lives.
TPolicyDialog::TPolicyDialog(QWidget* owner, const TPolicy& p) : QDialog(owner) {
    setWindowTitle(TQ("Richtlinie für Passwörter und Anmeldung"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    int y = 14;
    Heading(this, "Passwort", y);
    y += 26;
    edtMinLen = NumberRow(this, y, "Mindestlänge", 8, 64, p.minLen, "Zeichen (8 bis 64)");
    chkUpper = Check(this, "Großbuchstabe nötig", 28, y, p.upper);
    chkLower = Check(this, "Kleinbuchstabe nötig", 270, y, p.lower);
    y += 26;
    chkDigit = Check(this, "Ziffer nötig", 28, y, p.digit);
    chkSpecial = Check(this, "Sonderzeichen nötig", 270, y, p.special);
    y += 32;
    edtMaxAge = NumberRow(this, y, "Passwort läuft ab nach", 0, 3650, p.maxAge, "Tagen (0 = nie)");
    y += 8;
    Heading(this, "Sperre bei Fehlversuchen", y);
    y += 26;
    edtLockTries = NumberRow(this, y, "Konto sperren nach", 0, 50, p.lockTries, "Fehlversuchen (0 = nie)");
    edtLockMinutes = NumberRow(this, y, "Dauer der Sperre", 1, 1440, p.lockMinutes, "Minuten");
    y += 8;
    Heading(this, "Zweiter Faktor (Microsoft Authenticator o. ä.)", y);
    y += 26;
    cbTfa = new QComboBox(this);
    // The position of an entry is its index in kModes, so a new or moved entry needs the same
    // change there and in the preselection below.
    cbTfa->addItems({TQ("Aus - niemand benutzt einen zweiten Faktor"),
                     TQ("Freiwillig - wer möchte, richtet ihn ein"),
                     TQ("Pflicht für Administratoren, für Techniker freiwillig"), TQ("Pflicht für alle")});
    cbTfa->setGeometry(28, y, 476, 23);
    // An unknown mode selects 1, "optional", the same fallback that Edited uses.
    cbTfa->setCurrentIndex(p.tfa == "off" ? 0 : p.tfa == "admin" ? 2 : p.tfa == "all" ? 3 : 1);
    y += 34;
    auto* note =
        Muted(this, TQ("Die Richtlinie gilt für neue Passwörter sofort. Wer ein Passwort hat, das sie nicht "
                       "erfüllt oder abgelaufen ist, ") +
                        TQ("muss es bei der nächsten Anmeldung ändern. Wer bei „Pflicht“ noch keinen zweiten "
                           "Faktor hat, richtet ihn bei der ") +
                        TQ("nächsten Anmeldung ein. Bereits angemeldete Techniker bleiben angemeldet."));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    note->setGeometry(28, y, 476, 86);
    y += 94;

    auto* save = new QPushButton(TQ("Speichern"), this);
    save->setGeometry(300, y, 100, 28);
    save->setDefault(true);
    auto* cancel = new QPushButton(TQ("Abbrechen"), this);
    cancel->setGeometry(406, y, 98, 28);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Starting from 14, y has reached 414 here, which gives a height of 456: the buttons end at
    // 442 and 14 pixels remain below.
    setFixedSize(kWidth, y + 42);
    // Has to follow setFixedSize, since the centring uses the final size of the dialog.
    if (owner) move(owner->window()->geometry().center() - rect().center());
}

// Starts from a default policy rather than the one shown, so a field added to TPolicy needs a
// control and a line here, or saving would lose its value.
TPolicy TPolicyDialog::Edited() const {
    TPolicy p;
    p.minLen = edtMinLen->value();
    p.upper = chkUpper->isChecked();
    p.lower = chkLower->isChecked();
    p.digit = chkDigit->isChecked();
    p.special = chkSpecial->isChecked();
    p.maxAge = edtMaxAge->value();
    p.lockTries = edtLockTries->value();
    p.lockMinutes = edtLockMinutes->value();
    const int mode = cbTfa->currentIndex();
    // currentIndex is -1 when nothing is selected; the test keeps that from indexing outside the
    // array.
    p.tfa = mode >= 0 && mode < 4 ? kModes[mode] : "optional";
    return p;
}

}  // namespace kvn
