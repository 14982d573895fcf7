/*
 * Lays out a form by hand from top to bottom, runs it modally and hands back what was typed. A
 * running y position carries each part's height to the next, and the dialog's own height comes
 * from where it ends. The caller's values and flag are read while building and written only after
 * OK, so cancelling leaves them untouched.
 */
#include "kvnui/inputdialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "kvnui/plaintext.h"
#include "kvnui/qtext.h"

namespace kvn {

namespace {

// The label column starts at x = 16 and so ends at 216, just short of the edits at 220.
constexpr int kLabelWidth = 200;

// Height of the explanation: enough lines for its length, never less than three.
int TextHeight(const QString& text) {
    // The estimate allows 75 bytes a line at 17 pixels: 300 bytes give 300 / 75 + 1 = 5 lines, or
    // 85 pixels. Umlauts take two bytes in UTF-8, so they push the estimate up rather than down.
    const int bytes = static_cast<int>(text.toUtf8().size());
    int height = std::max(52, (bytes / 75 + 1) * 17);
    if (text.contains(QLatin1Char('\n'))) height += 17;
    return height;
}

}  // namespace

bool InputDialog(QWidget* owner, const QString& caption, const QString& text, const QStringList& labels,
                 QStringList& values, const std::vector<bool>& masked, bool* admin) {
    QDialog dialog(owner);
    dialog.setWindowTitle(caption);
    dialog.setAutoFillBackground(true);
    QPalette palette = dialog.palette();
    palette.setColor(QPalette::Window, Qt::white);
    dialog.setPalette(palette);

    int y = 14;
    if (!text.isEmpty()) {
        auto* label = PlainLabel(text, &dialog);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setGeometry(16, y, 488, TextHeight(text));
        y += label->height() + 8;
    }
    std::vector<QLineEdit*> edits;
    QLineEdit* focus = nullptr;
    for (int i = 0; i < labels.size(); ++i) {
        // A label longer than its 200 pixels wraps, and its row grows with it.
        auto* label = PlainLabel(labels[i], &dialog);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Word wrap has to be on before this call, or the height would be that of the unwrapped
        // text.
        const int labelHeight = std::max(17, label->heightForWidth(kLabelWidth));
        label->setGeometry(16, y + 4, kLabelWidth, labelHeight);
        // The values list may be shorter than the labels, in which case the remaining edits start
        // empty; a short masked list likewise leaves the remaining edits readable.
        auto* edit = new QLineEdit(i < values.size() ? values[i] : QString(), &dialog);
        edit->setGeometry(220, y, 284, 23);
        if (static_cast<size_t>(i) < masked.size() && masked[static_cast<size_t>(i)])
            edit->setEchoMode(QLineEdit::Password);
        // The first empty edit gets the focus, so with a prefilled name the cursor starts in the
        // field still to be filled.
        if (!focus && edit->text().isEmpty()) focus = edit;
        edits.push_back(edit);
        // A one-line label of 17 pixels keeps the usual step of 34, while one of 34 pixels moves
        // the next row down by 46.
        y += std::max(34, labelHeight + 12);
    }
    QCheckBox* adminBox = nullptr;
    if (admin) {
        adminBox = new QCheckBox(TQ("Administrator"), &dialog);
        adminBox->setChecked(*admin);
        adminBox->setGeometry(220, y, 284, 22);
        y += 32;
    }
    y += 8;
    auto* ok = new QPushButton(TQ("OK"), &dialog);
    ok->setGeometry(300, y, 100, 28);
    ok->setDefault(true);
    auto* cancel = new QPushButton(TQ("Abbrechen"), &dialog);
    cancel->setGeometry(406, y, 98, 28);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // 42 covers the 28 pixels of the buttons and a margin of 14, the same as at the top.
    dialog.setFixedSize(520, y + 42);
    if (focus) focus->setFocus();

    if (dialog.exec() != QDialog::Accepted) return false;
    // The list is rebuilt with one entry per label in label order, so surplus values passed in are
    // dropped.
    values.clear();
    for (QLineEdit* edit : edits) values << edit->text();
    // The check box exists exactly when admin is given, so this one test covers both pointers.
    if (admin) *admin = adminBox->isChecked();
    return true;
}

}  // namespace kvn
