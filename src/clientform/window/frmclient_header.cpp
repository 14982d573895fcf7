// The header bar of the main window: logo, title, search, display name, user and logout.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>
#include <algorithm>

#include "clientform/window/frmclient.h"
#include "clientform/window/logo.h"
#include "kvnui/kvnbutton.h"
#include "kvnui/plaintext.h"
#include "kvnui/qtext.h"
#include "kvnupdate/versions.h"

namespace kvn {

namespace {

// A pointSize of 0 keeps the font size the label already has; QFont accepts only sizes above 0.
QLabel* HeaderLabel(QWidget* parent, const QString& text, const QColor& color, int pointSize, bool bold) {
    auto* label = PlainLabel(text, parent);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    QFont font = label->font();
    if (pointSize > 0) font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

QPixmap LogoOrAppIcon() {
    QPixmap logo;
    if (LoadLogo(logo)) return logo;
    const QIcon icon = QApplication::windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    // Sizes are compared by area, so 48 × 48 (2304) wins over 32 × 32 (1024).
    const auto largest = std::max_element(sizes.begin(), sizes.end(), [](QSize a, QSize b) {
        return a.width() * a.height() < b.width() * b.height();
    });
    // An icon without listed sizes yields a null pixmap, and BuildHeader then leaves the logo
    // label empty.
    return largest == sizes.end() ? QPixmap() : icon.pixmap(*largest);
}

}  // namespace

// Creates the header's controls and places the left-hand ones at fixed positions. The user labels,
// the logout button and the display name depend on the panel's width and get their places in
// LayoutHeader.
QWidget* TfrmClient::BuildHeader() {
    const QColor muted(0xAA, 0xB2, 0xBD);
    pnlTop = new QWidget(this);
    pnlTop->setFixedHeight(58);
    pnlTop->setAutoFillBackground(true);
    QPalette pal = pnlTop->palette();
    pal.setColor(QPalette::Window, QColor(0x2B, 0x30, 0x38));
    pnlTop->setPalette(pal);

    imgLogo = new QLabel(pnlTop);
    imgLogo->setGeometry(16, 9, 40, 40);
    imgLogo->setAlignment(Qt::AlignCenter);
    const QPixmap logo = LogoOrAppIcon();
    if (!logo.isNull())
        imgLogo->setPixmap(logo.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    lblTitle = HeaderLabel(pnlTop, QStringLiteral("Keyed Vault Network"), Qt::white, 12, true);
    lblTitle->move(68, 9);
    lblTitle->adjustSize();
    lblVersion = HeaderLabel(pnlTop, QStringLiteral("Client ") + QString::fromLatin1(ClientVersion()), muted,
                             8, false);
    lblVersion->setGeometry(69, 33, 330, 16);

    edtSearch = new QLineEdit(pnlTop);
    edtSearch->setGeometry(420, 16, 280, 26);
    edtSearch->setFrame(false);
    edtSearch->setTextMargins(4, 0, 4, 0);
    QPalette searchPal = edtSearch->palette();
    searchPal.setColor(QPalette::Base, QColor(0x3A, 0x41, 0x4B));
    searchPal.setColor(QPalette::Text, Qt::white);
    searchPal.setColor(QPalette::PlaceholderText, muted);
    edtSearch->setPalette(searchPal);
    connect(edtSearch, &QLineEdit::textChanged, this, &TfrmClient::edtSearchChange);

    btnShowAll = new TKvnButton(pnlTop, QStringLiteral("Alle zeigen"), TKvnButton::Dark);
    btnShowAll->setGeometry(708, 15, 96, 28);
    connect(btnShowAll, &TKvnButton::clicked, this, &TfrmClient::btnShowAllClick);

    lblDisplayName = HeaderLabel(pnlTop, QString(), Qt::white, 14, true);
    lblDisplayName->setAlignment(Qt::AlignCenter);
    lblUser = HeaderLabel(pnlTop, QString(), Qt::white, 0, true);
    lblUser->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblUser->setToolTip(QStringLiteral("Mein Konto"));
    lblRole = HeaderLabel(pnlTop, QStringLiteral("nicht angemeldet"), muted, 8, false);
    lblRole->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // QLabel has no clicked signal, so clicks on the user and role labels are picked up in
    // eventFilter.
    for (QLabel* label : {lblUser, lblRole}) {
        label->setCursor(Qt::PointingHandCursor);
        label->installEventFilter(this);
    }

    btnLogout = new TKvnButton(pnlTop, QStringLiteral("Abmelden"), TKvnButton::Dark);
    btnLogout->resize(96, 30);
    connect(btnLogout, &TKvnButton::clicked, this, &TfrmClient::Logout);
    // Installed after all controls have been made, because a resize of the panel runs
    // LayoutHeader, which uses them without null checks.
    pnlTop->installEventFilter(this);
    return pnlTop;
}

// Places the right-anchored controls and the display name between search and user labels.
void TfrmClient::LayoutHeader() {
    // At a width of 1420 the user labels span 1028 to 1296 and the logout button 1308 to 1404,
    // which leaves 12 pixels between them and 16 at the edge.
    const int w = pnlTop->width();
    lblUser->setGeometry(w - 392, 11, 268, 18);
    lblRole->setGeometry(w - 392, 30, 268, 16);
    btnLogout->move(w - 112, 14);

    // The texts are measured rather than the labels, which are 268 wide: being right-aligned, a
    // short text leaves room on its left that the display name can use.
    const int labelsWidth = std::max(lblUser->fontMetrics().horizontalAdvance(lblUser->text()),
                                     lblRole->fontMetrics().horizontalAdvance(lblRole->text()));
    // QRect::right() is the last pixel inside, hence the + 1: 803 + 1 + 24 = 828 for the button at
    // 708 with width 96.
    const int left = btnShowAll->geometry().right() + 1 + 24;
    // At width 1420 and a widest text of 100, this gives 1308 - 24 - 100 = 1184, so the name has
    // 356 pixels from 828. It ends 12 before the text, as the labels themselves stop 12 short of
    // the button.
    const int right = btnLogout->x() - 24 - labelsWidth;
    // In a narrow window right can lie left of left; the width is then held at 0, and below 40
    // pixels the name is hidden altogether.
    lblDisplayName->setGeometry(left, 12, std::max(0, right - left), 32);
    lblDisplayName->setVisible(right - left >= 40);
}

void TfrmClient::UpdateTitle() {
    const std::string name = client_->LoggedIn() ? client_->GetServerName() : std::string();
    const QString title = name.empty() ? TQ(kAppTitle) : QStr(name) + TQ(" – KVN-Client");
    if (windowTitle() != title) setWindowTitle(title);
    const QString label = QStr(name);
    // Label and tooltip are touched only when the name differs, so repeated calls do not repaint
    // them.
    if (lblDisplayName->text() != label) {
        lblDisplayName->setText(label);
        lblDisplayName->setToolTip(PlainToolTip(label));
    }
    // Runs even for an unchanged name, because the room for it also depends on the user and role
    // texts.
    LayoutHeader();
}

bool TfrmClient::eventFilter(QObject* watched, QEvent* event) {
    // The panel already has its new size when the resize event arrives, so LayoutHeader reads the
    // right width.
    if (watched == pnlTop && event->type() == QEvent::Resize) LayoutHeader();
    // The event type is checked before the cast, which is valid only for mouse events. Only the
    // left button counts as a click.
    if ((watched == lblUser || watched == lblRole) && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        UserLabelClick();
    // The event is passed on in every case, so the labels and the panel still handle it
    // themselves.
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace kvn
