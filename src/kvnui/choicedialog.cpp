/*
 * Builds a fixed-size dialog of radio buttons, runs it modally and returns the choice. Each radio
 * button is registered under its item's index, so the checked id is the result without any lookup.
 */
#include "kvnui/choicedialog.h"

#include <QButtonGroup>
#include <QDialog>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "kvnui/qtext.h"

namespace kvn {

int ChoiceDialog(QWidget* owner, const QString& caption, const QString& groupTitle, const QStringList& items,
                 int selected, const TChoiceLayout& layout) {
    QDialog dialog(owner ? owner->window() : nullptr);
    dialog.setWindowTitle(caption);
    auto* group = new QGroupBox(groupTitle, &dialog);
    group->setGeometry(layout.group);
    auto* column = new QVBoxLayout(group);
    // Declared after the dialog, so it is destroyed first and leaves its parent's child list
    // before the dialog deletes its children.
    QButtonGroup choice(&dialog);
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items[i], group);
        radio->setChecked(i == selected);
        // When selected matches no item nothing is checked, and OK then returns -1 just as
        // cancelling does.
        choice.addButton(radio, i);
        column->addWidget(radio);
    }
    auto* ok = new QPushButton(TQ("OK"), &dialog);
    ok->setGeometry(160, layout.buttonTop, 100, 28);
    ok->setDefault(true);
    auto* cancel = new QPushButton(TQ("Abbrechen"), &dialog);
    cancel->setGeometry(268, layout.buttonTop, 100, 28);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    dialog.setFixedSize(layout.width, layout.height);
    // This needs the final size, so it follows setFixedSize: the owner's centre less half the
    // dialog gives the top left corner.
    if (owner) dialog.move(owner->window()->geometry().center() - dialog.rect().center());
    return dialog.exec() == QDialog::Accepted ? choice.checkedId() : -1;
}

}  // namespace kvn
