/*
 * Builds the dark bar at the top of the window and reports what the user does there through
 * signals. The constructor creates the child widgets and gives those on the left their fixed
 * places; Layout places those whose position depends on the width, after each resize and each
 * changed user, role or display name. The setters compare with the text shown before they write,
 * so they can be called on each refresh tick. Search input, logout and clicks on the user labels
 * leave as signals, and the header itself acts on none of them beyond clearing the search.
 */
#include "clientform/window/windowheader.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>
#include <algorithm>

#include "clientform/window/logo.h"
#include "kvnui/kvnbutton.h"
#include "kvnui/plaintext.h"
#include "kvnui/qtext.h"
#include "kvnupdate/versions.h"

namespace kvn {

namespace {

// A pointSize of 0 keeps the size the label already has, as for the user's name; the colour goes
// into the label's own palette and leaves its siblings alone.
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
    // Compares by area, so 48 × 48 (2304) wins over 16 × 16 (256). An icon without sizes yields
    // end() and thus a null pixmap, for which the constructor leaves the logo label empty.
    const auto largest = std::max_element(sizes.begin(), sizes.end(), [](QSize a, QSize b) {
        return a.width() * a.height() < b.width() * b.height();
    });
    return largest == sizes.end() ? QPixmap() : icon.pixmap(*largest);
}

}  // namespace

TWindowHeader::TWindowHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pnlTop"));
    const QColor muted(0xAA, 0xB2, 0xBD);
    // The fixed y positions below rely on this height: the logo, for instance, has 9 above, 40 of
    // its own and 9 below.
    setFixedHeight(58);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x2B, 0x30, 0x38));
    setPalette(pal);

    auto* imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setGeometry(16, 9, 40, 40);
    imgLogo->setAlignment(Qt::AlignCenter);
    const QPixmap logo = LogoOrAppIcon();
    if (!logo.isNull())
        imgLogo->setPixmap(logo.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    QLabel* lblTitle = HeaderLabel(this, QStringLiteral("Keyed Vault Network"), Qt::white, 12, true);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->move(68, 9);
    lblTitle->adjustSize();
    lblVersion_ =
        HeaderLabel(this, QStringLiteral("Client ") + QString::fromLatin1(ClientVersion()), muted, 8, false);
    lblVersion_->setObjectName(QStringLiteral("lblVersion"));
    lblVersion_->setGeometry(69, 33, 330, 16);

    edtSearch_ = new QLineEdit(this);
    edtSearch_->setObjectName(QStringLiteral("edtSearch"));
    edtSearch_->setGeometry(420, 16, 280, 26);
    edtSearch_->setFrame(false);
    edtSearch_->setTextMargins(4, 0, 4, 0);
    QPalette searchPal = edtSearch_->palette();
    searchPal.setColor(QPalette::Base, QColor(0x3A, 0x41, 0x4B));
    searchPal.setColor(QPalette::Text, Qt::white);
    searchPal.setColor(QPalette::PlaceholderText, muted);
    edtSearch_->setPalette(searchPal);
    // textChanged also fires when code changes the text, so the clear() in ShowAllClick reports
    // the emptied search without a signal of its own.
    connect(edtSearch_, &QLineEdit::textChanged, this, &TWindowHeader::SearchChanged);

    btnShowAll_ = new TKvnButton(this, QStringLiteral("Alle zeigen"), TKvnButton::Dark);
    btnShowAll_->setObjectName(QStringLiteral("btnShowAll"));
    btnShowAll_->setGeometry(708, 15, 96, 28);
    connect(btnShowAll_, &TKvnButton::clicked, this, &TWindowHeader::ShowAllClick);

    lblDisplayName_ = HeaderLabel(this, QString(), Qt::white, 14, true);
    lblDisplayName_->setObjectName(QStringLiteral("lblDisplayName"));
    lblDisplayName_->setAlignment(Qt::AlignCenter);
    lblUser_ = HeaderLabel(this, QString(), Qt::white, 0, true);
    lblUser_->setObjectName(QStringLiteral("lblUser"));
    lblUser_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblUser_->setToolTip(QStringLiteral("Mein Konto"));
    lblRole_ = HeaderLabel(this, QStringLiteral("nicht angemeldet"), muted, 8, false);
    lblRole_->setObjectName(QStringLiteral("lblRole"));
    lblRole_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // QLabel has no clicked signal: eventFilter watches both labels and turns a left click into
    // UserClicked.
    for (QLabel* label : {lblUser_, lblRole_}) {
        label->setCursor(Qt::PointingHandCursor);
        label->installEventFilter(this);
    }

    btnLogout_ = new TKvnButton(this, QStringLiteral("Abmelden"), TKvnButton::Dark);
    btnLogout_->setObjectName(QStringLiteral("btnLogout"));
    // Only the size is set here; the position follows from the window's width in Layout.
    btnLogout_->resize(96, 30);
    connect(btnLogout_, &TKvnButton::clicked, this, &TWindowHeader::LogoutClicked);
}

QString TWindowHeader::SearchText() const {
    return edtSearch_->text().trimmed();
}

// The constructor sets no placeholder, so the field has none until this is called, and a change of
// language needs another call.
void TWindowHeader::TranslatePlaceholder() {
    edtSearch_->setPlaceholderText(TQ("Kunde suchen …"));
}

void TWindowHeader::SetVersionLine(const QString& text) {
    if (lblVersion_->text() != text) lblVersion_->setText(text);
}

// Each refresh tick sets these again: only a changed text lays the header out anew.
void TWindowHeader::SetUser(const QString& user, const QString& role) {
    if (lblUser_->text() == user && lblRole_->text() == role) return;
    lblUser_->setText(user);
    lblRole_->setText(role);
    Layout();  // the name gets the room the labels leave
}

void TWindowHeader::SetDisplayName(const QString& name) {
    if (lblDisplayName_->text() == name) return;
    lblDisplayName_->setText(name);
    // The tooltip keeps the name readable where the label is too narrow for it.
    lblDisplayName_->setToolTip(PlainToolTip(name));
    Layout();
}

void TWindowHeader::ShowAllClick() {
    edtSearch_->clear();
    if (edtSearch_->isEnabled() && edtSearch_->isVisible()) edtSearch_->setFocus();
}

// Both user labels are 268 wide and end at w - 124, 12 before the logout button, which itself ends
// 16 before the edge.
void TWindowHeader::Layout() {
    const int w = width();
    lblUser_->setGeometry(w - 392, 11, 268, 18);
    lblRole_->setGeometry(w - 392, 30, 268, 16);
    btnLogout_->move(w - 112, 14);

    // The labels are right-aligned, so only the wider of the two texts needs room, not their full
    // 268.
    const int labelsWidth = std::max(lblUser_->fontMetrics().horizontalAdvance(lblUser_->text()),
                                     lblRole_->fontMetrics().horizontalAdvance(lblRole_->text()));
    // QRect::right() is x + width - 1, hence the + 1: 803 + 1 + 24 gives 828. At a width of 1200
    // with 100 of label text, right is 1088 - 24 - 100 = 964, and the name gets 136.
    const int left = btnShowAll_->geometry().right() + 1 + 24;
    const int right = btnLogout_->x() - 24 - labelsWidth;
    lblDisplayName_->setGeometry(left, 12, std::max(0, right - left), 32);
    // In a narrow window right can fall below left: the width is then held at 0 and the name
    // hidden, as it is for any gap under 40.
    lblDisplayName_->setVisible(right - left >= 40);
}

void TWindowHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

bool TWindowHeader::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested before the cast, since other events are no QMouseEvent. The event is
    // passed on in either case, so the labels still handle it themselves.
    if ((watched == lblUser_ || watched == lblRole_) && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        emit UserClicked();
    return QWidget::eventFilter(watched, event);
}

}  // namespace kvn
