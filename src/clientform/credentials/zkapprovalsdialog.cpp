/*
 * Shows the vault's PCs in a grid and turns clicks into signals; nothing here approves, revokes or
 * switches by itself. The dialog opens with a loading text and an empty grid, which ShowList or
 * ShowFailure then replaces. ShowList keeps the device list beside the grid in the same order, and
 * Selected uses the grid's row index to look up the device in it. Both therefore have to be
 * replaced together.
 */
#include "clientform/credentials/zkapprovalsdialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "clientform/credentials/zktexts.h"
#include "kvnui/kvngrid.h"
#include "kvnui/plaintext.h"
#include "kvnui/qtext.h"

namespace kvn {

namespace {

const QColor kGreen{0x1C, 0x7A, 0x43};
const QColor kOrange{0xF0, 0x8A, 0x24};
const QColor kGrey{0x70, 0x70, 0x70};
// Grid dots: green for approved, the accent colour for waiting.
constexpr int kDotApproved = 0;
constexpr int kDotWaiting = 2;

// The fixed size keeps the layout from stretching the button, so the caller's width must fit the
// longest translated text.
QPushButton* Button(const QString& text, int width, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFixedSize(width, 30);
    return button;
}

}  // namespace

TZkApprovalsDialog::TZkApprovalsDialog(QWidget* owner) : QDialog(owner) {
    setWindowTitle(TQ("Zero Knowledge für Zugangsdaten – Freigaben"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    resize(1000, 520);
    setMinimumSize(760, 320);

    lblInfo = PlainLabel(TQ("lädt …"), this);
    lblInfo->setWordWrap(true);
    lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblInfo->setFixedHeight(80);
    lblInfo->setStyleSheet(QStringLiteral("color: #707070;"));

    grid = new TKvnGrid(this);
    grid->SetColumns({"Techniker", "PC", "Prüfcode", "Status", "Angefragt", "Freigegeben von"},
                     {140, 260, 170, 150, 130, 200}, {});
    grid->SetStretchLast(true);
    grid->SetEmptyText("Noch keine PCs.");
    // A double click raises the same signal as the approve button. It carries no row, so the
    // receiver has to ask Selected for the PC.
    connect(grid, &TKvnGrid::doubleClicked, this, &TZkApprovalsDialog::ApproveRequested);

    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(50);
    auto* buttons = new QHBoxLayout(bottom);
    buttons->setContentsMargins(10, 10, 10, 10);
    buttons->setSpacing(8);
    btnApprove = Button(TQ("Freigeben …"), 120, bottom);
    btnApprove->setDefault(true);
    btnRevoke = Button(TQ("Entziehen / Ablehnen …"), 180, bottom);
    btnNewRecovery = Button(TQ("Neuer Wiederherstellungsschlüssel …"), 250, bottom);
    btnSwitch = Button(TQ("Einschalten …"), 130, bottom);
    btnClose = Button(TQ("Schließen"), 100, bottom);
    for (QPushButton* b : {btnApprove, btnRevoke, btnNewRecovery, btnSwitch})
        buttons->addWidget(b, 0, Qt::AlignTop);
    // The stretch pushes the close button to the right edge, away from the actions.
    buttons->addStretch();
    buttons->addWidget(btnClose, 0, Qt::AlignTop);
    connect(btnApprove, &QPushButton::clicked, this, &TZkApprovalsDialog::ApproveRequested);
    connect(btnRevoke, &QPushButton::clicked, this, &TZkApprovalsDialog::RevokeRequested);
    connect(btnNewRecovery, &QPushButton::clicked, this, &TZkApprovalsDialog::NewRecoveryKeyRequested);
    connect(btnSwitch, &QPushButton::clicked, this, &TZkApprovalsDialog::SwitchRequested);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* info = new QHBoxLayout;
    info->setContentsMargins(10, 10, 10, 10);
    info->addWidget(lblInfo);
    layout->addLayout(info);
    // Only the grid has a stretch factor, so it takes all the height gained by enlarging the
    // window.
    layout->addWidget(grid, 1);
    layout->addWidget(bottom);
}

void TZkApprovalsDialog::ShowList(const std::string& mode, TZkDeviceArray devices, const std::string& ownPub,
                                  bool ownKey) {
    mode_ = mode;
    // Moved first, because the rows below are built from devices_; the parameter must not be read
    // after this line.
    devices_ = std::move(devices);
    TKvnMatrix texts;
    TKvnColors colors;
    TKvnInts dots;
    for (const TZkDeviceRow& row : ZkDeviceRows(devices_, ownPub)) {
        texts.push_back(row.cells);
        // One colour for each of the six columns, in the order given to SetColumns. Only the
        // status cell stands out by state; the request and approval columns are grey.
        colors.push_back({QColor(), QColor(), QColor(), row.approved ? kGreen : kOrange, kGrey, kGrey});
        dots.push_back(row.approved ? kDotApproved : kDotWaiting);
    }
    grid->SetRows(std::move(texts), std::move(colors), std::move(dots));
    lblInfo->setText(QStr(ZkApprovalsInfo(mode, ownKey)));
    // Any mode other than "on", also one not set up yet, offers switching on.
    btnSwitch->setText(mode == "on" ? TQ("Ausschalten …") : TQ("Einschalten …"));
}

// Clears the devices along with the grid, so that Selected cannot return a PC from an earlier
// list. mode_ keeps the value of the last ShowList.
void TZkApprovalsDialog::ShowFailure(const std::string& error) {
    devices_.clear();
    grid->SetRows({}, {}, {});
    lblInfo->setText(TQ("Liste nicht verfügbar: ") + QStr(error));
}

bool TZkApprovalsDialog::Selected(TZkDevice& device) const {
    const int index = grid->SelectedIndex();
    // A negative index means no selection; device is left untouched whenever the result is false.
    if (index < 0 || index >= static_cast<int>(devices_.size())) return false;
    device = devices_[static_cast<size_t>(index)];
    return true;
}

}  // namespace kvn
