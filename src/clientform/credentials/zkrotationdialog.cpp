/*
 * Lets the user tick which approved PCs are to receive the new key and returns their public keys.
 * The constructor fills the list widget and pubs_ in one loop, so a row number is valid in both.
 * Kept reads the tick marks back through that number, and the caller is expected to use it only
 * after the dialog was accepted.
 */
#include "clientform/credentials/zkrotationdialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "clientform/credentials/zktexts.h"
#include "kvnui/plaintext.h"
#include "kvnui/qtext.h"

namespace kvn {

TZkRotationDialog::TZkRotationDialog(QWidget* owner, const TZkDeviceArray& approved,
                                     const std::string& ownPub)
    : QDialog(owner) {
    setWindowTitle(TQ("Neuen Schlüssel verteilen"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    resize(620, 360);

    lblExplain = PlainLabel(TQ("Der neue Schlüssel für alle Zugangsdaten geht nur an die PCs, die du hier "
                               "ankreuzt. Kreuze nur PCs "
                               "an, deren Prüfcode du kennst und die freigegeben bleiben sollen; die übrigen "
                               "brauchen danach eine "
                               "neue Freigabe."),
                            this);
    lblExplain->setWordWrap(true);

    lstPcs = new QListWidget(this);
    for (const TZkDevice& device : approved) {
        const bool own = device.pub == ownPub;
        auto* item = new QListWidgetItem(QStr(ZkRotationRowText(device, own)), lstPcs);
        // Without ItemIsEnabled the own row cannot be unticked by the user, yet its check state
        // still counts in Kept.
        item->setFlags(own ? Qt::ItemIsUserCheckable : Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(own ? Qt::Checked : Qt::Unchecked);
        // Added for every row, including the own one. Sorting the list widget or skipping a device
        // here would make Kept return the wrong keys.
        pubs_.push_back(device.pub);
    }

    btnOk = new QPushButton(TQ("Schlüssel setzen"), this);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(TQ("Abbrechen"), this);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblExplain);
    layout->addWidget(lstPcs, 1);
    layout->addLayout(buttons);
}

// With the rows A, this PC and C, and only C ticked by the user, the result is the keys of this PC
// and C, in list order.
std::vector<std::string> TZkRotationDialog::Kept() const {
    std::vector<std::string> kept;
    for (int row = 0; row < lstPcs->count(); ++row)
        if (lstPcs->item(row)->checkState() == Qt::Checked) kept.push_back(pubs_[static_cast<size_t>(row)]);
    return kept;
}

}  // namespace kvn
