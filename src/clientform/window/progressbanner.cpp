/*
 * Paints a fixed-height banner whose text is a child label and whose progress bar is drawn by hand
 * in paintEvent from the clamped percentage that SetProgress stores.
 */
#include "clientform/window/progressbanner.h"

#include <QLabel>
#include <QPainter>
#include <algorithm>

#include "kvnui/kvnstyle.h"
#include "kvnui/plaintext.h"

namespace kvn {

namespace {

constexpr int kTrackWidth = 360;
constexpr int kTrackHeight = 14;

}  // namespace

TProgressBanner::TProgressBanner(QWidget* parent) : QWidget(parent), label_(PlainLabel(QString(), this)) {
    setFixedHeight(42);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colors::kAccent);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    QFont font = label_->font();
    font.setBold(true);
    font.setPointSize(10);
    label_->setFont(font);
    label_->setGeometry(18, 12, 600, 20);
}

void TProgressBanner::SetProgress(const QString& text, int percent) {
    if (label_->text() != text) label_->setText(text);
    percent = std::clamp(percent, 0, 100);
    // The label repaints itself on a new text, so the banner needs a repaint only when the bar
    // moves.
    if (percent == percent_) return;
    percent_ = percent;
    update();
}

QString TProgressBanner::Text() const {
    return label_->text();
}

void TProgressBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Starts 380 pixels before the right edge; with 360 of width, a margin of 20 remains.
    const QRect track(width() - 380, 14, kTrackWidth, kTrackHeight);
    painter.setPen(Qt::white);
    painter.setBrush(QColor(0xB8, 0x6F, 0x36));
    painter.drawRect(track.adjusted(0, 0, -1, -1));
    // At 50 percent this is 360 * 50 / 100 = 180 pixels; at 0 a sliver of 2 remains.
    const int fill = std::max(2, kTrackWidth * percent_ / 100);
    painter.fillRect(QRect(track.left(), track.top(), fill, kTrackHeight), Qt::white);
}

}  // namespace kvn
