/*
 * Builds a panel of fixed height with a title and nine caption and value pairs, and paints its
 * background itself. The constructor creates the labels once from a table of coordinates; after
 * that Show only exchanges texts, and each resize recomputes the widths of the two values that
 * reach to the right edge. Position in the table, in the label arrays and in the texts given to
 * Show is the same index, so a reordering has to be made in all of them.
 */
#include "clientform/customers/customerdetail.h"

#include <QLabel>
#include <QPainter>
#include <algorithm>

#include "kvnui/kvnstyle.h"
#include "kvnui/plaintext.h"

namespace kvn {

namespace {

const QColor kFill{0xEC, 0xEE, 0xF1};
const QColor kLeftBar{0xF0, 0x8A, 0x24};
constexpr int kRightMargin = 12;
// Indexes of the two entries in kPlaces whose valueWidth is 0; they have to move along when the
// table is reordered.
constexpr int kStretchedUpdate = 7;
constexpr int kStretchedSettings = 8;

struct TPlace {
    const char* caption;
    int x, y;
    int valueWidth;  // 0: up to the panel's right edge
};

// Value widths reach up to the next caption, 14 px short of it.
const TPlace kPlaces[TCustomerDetail::kValues] = {
    {"Backend-Adresse", 18, 36, 330 - 18 - 14},    {"Letzte Adresse", 330, 36, 500 - 330 - 14},
    {"Betriebsart", 500, 36, 650 - 500 - 14},      {"Anrufererkennung", 650, 36, 800 - 650 - 14},
    {"Prüfcode", 800, 36, 920 - 800 - 14},         {"Umzug", 920, 36, 1250 - 920 - 14},
    {"App-Objekt (Haken)", 18, 82, 500 - 18 - 14}, {"App-Update", 500, 82, 0},
    {"Einstellungen geändert", 1250, 36, 0},
};

QLabel* Label(QWidget* parent, const QString& text, const QColor& color) {
    auto* label = PlainLabel(text, parent);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

void SetTextAndHint(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
    if (const QString hint = PlainToolTip(text); label->toolTip() != hint) label->setToolTip(hint);
}

}  // namespace

TCustomerDetail::TCustomerDetail(QWidget* parent) : QWidget(parent) {
    setFixedHeight(128);
    lblTitle = Label(this, QStringLiteral("Kein Kunde gewählt"), colors::kText);
    lblTitle->setGeometry(18, 9, 900, 18);
    QFont bold = lblTitle->font();
    bold.setBold(true);
    lblTitle->setFont(bold);
    for (int i = 0; i < kValues; ++i) {
        const TPlace& place = kPlaces[i];
        QLabel* caption = Label(this, QString::fromUtf8(place.caption), colors::kMutedText);
        QFont small = caption->font();
        small.setPointSize(8);
        caption->setFont(small);
        caption->setGeometry(place.x, place.y, 200, 15);
        QLabel* value = Label(this, QStringLiteral("–"), colors::kText);
        // The two stretched values start with width 0 here and get their real width from the first
        // resize event.
        value->setGeometry(place.x, place.y + 18, std::max(0, place.valueWidth), 18);
        value->setToolTip(PlainToolTip(value->text()));
        captions[static_cast<size_t>(i)] = caption;
        values[static_cast<size_t>(i)] = value;
    }
}

void TCustomerDetail::Show(const QString& title, const TValues& texts) {
    if (lblTitle->text() != title) lblTitle->setText(title);
    for (size_t i = 0; i < values.size(); ++i)
        SetTextAndHint(values[i], texts[i].isEmpty() ? QStringLiteral("–") : texts[i]);
}

void TCustomerDetail::StretchValues() {
    for (int i : {kStretchedUpdate, kStretchedSettings}) {
        QLabel* value = values[static_cast<size_t>(i)];
        // At a panel width of 1140 the update value gets 1140 - 12 - 500 = 628, while the settings
        // value would get 1140 - 12 - 1250 = -122 and is held at 0. It becomes visible only once
        // the panel is wider than 1262.
        value->resize(std::max(0, width() - kRightMargin - kPlaces[i].x), value->height());
    }
}

void TCustomerDetail::resizeEvent(QResizeEvent*) {
    StretchValues();
}

void TCustomerDetail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The fill comes first because it covers the whole panel; the orange bar comes last and so
    // covers the first 4 pixels of the top border.
    painter.fillRect(rect(), kFill);
    painter.fillRect(0, 0, width(), 1, colors::kBorder);
    painter.fillRect(0, 0, 4, height(), kLeftBar);
}

}  // namespace kvn
