/*
 * Asks for a technician's rights in one modal dialog and writes the choice back through the
 * reference parameters only when it is confirmed.
 */
#include "clientform/accounts/rightsdialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "kvnlang/kvnlang.h"
#include "kvnui/qtext.h"

namespace kvn {

bool RightsDialog(QWidget* owner, const std::string& name, int32_t& right, bool& cfgedit) {
    // Lives on the stack and is the direct or indirect parent of all controls, so they are freed
    // on return.
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("RightsDialog"));
    dialog.setWindowTitle(TQ("Rechte – ") + QStr(name));
    dialog.setFixedSize(380, 206);

    auto* group = new QGroupBox(TQ(" Zugangsdaten der Kunden "), &dialog);
    group->setGeometry(12, 10, 356, 110);
    auto* choices = new QButtonGroup(&dialog);
    const char* const items[] = {"Kein Zugriff", "Ansehen", "Ansehen und ändern"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(TQ(items[i]), group);
        radio->setGeometry(12, 24 + 26 * i, 330, 22);
        // The button's id is the right itself, so the order of items must follow the meaning of 0,
        // 1 and 2.
        choices->addButton(radio, i);
    }
    // The range test also keeps button() from returning null. A stored 5 or -1 preselects 0, and
    // confirming then writes 0 back.
    choices->button(right >= 0 && right <= 2 ? right : 0)->setChecked(true);

    auto* appSettings = new QCheckBox(TQ("App-Einstellungen der Kunden ändern"), &dialog);
    appSettings->setGeometry(16, 130, 352, 22);
    appSettings->setChecked(cfgedit);

    auto* ok = new QPushButton(TQ("OK"), &dialog);
    ok->setGeometry(160, 166, 100, 28);
    ok->setDefault(true);
    auto* cancel = new QPushButton(TQ("Abbrechen"), &dialog);
    cancel->setGeometry(268, 166, 100, 28);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    if (owner) dialog.move(owner->window()->geometry().center() - dialog.rect().center());
    // Cancelling returns before the assignments, so right and cfgedit keep their values.
    if (dialog.exec() != QDialog::Accepted) return false;
    // One button is checked from the start and the group is exclusive, so this is 0 to 2 and never
    // -1.
    right = choices->checkedId();
    cfgedit = appSettings->isChecked();
    return true;
}

}  // namespace kvn
