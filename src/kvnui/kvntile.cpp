/*
 * Draws a clickable tile and reports its activation through clicked(). The setters return early
 * when nothing changes; otherwise they store the new state and ask for a repaint, and a new
 * caption or value is also passed to AnnounceNameChange. CurrentColors works out fill and border
 * from selection, hover and pulse phase, and paintEvent draws with them. While the tile pulses, a
 * timer moves the phase on through PulseTick.
 */
#include "kvnui/kvntile.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <numbers>

#include "kvnui/kvnaccessible.h"
#include "kvnui/kvnkeys.h"
#include "kvnui/kvnstyle.h"

namespace kvn {

TKvnTile::TKvnTile(QWidget* parent) : QWidget(parent) {
    resize(210, 56);
    setCursor(Qt::PointingHandCursor);
    // Holds because DrawRoundedFrame fills the whole rectangle, corners included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    InstallAccessibleFactory();
}

void TKvnTile::SetCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    AnnounceNameChange(this);
    update();
}

void TKvnTile::SetValue(const QString& value) {
    if (value == value_) return;
    value_ = value;
    AnnounceNameChange(this);
    update();
}

void TKvnTile::SetAccentColor(const QColor& color) {
    if (color == accent_) return;
    accent_ = color;
    update();
}

void TKvnTile::SetSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void TKvnTile::SetPulsing(bool pulsing) {
    if (pulsing == pulsing_) return;
    pulsing_ = pulsing;
    // The timer is made on first use, kept for later pulses and deleted with the tile as its
    // child.
    if (pulsing && !pulseTimer_) {
        pulseTimer_ = new QTimer(this);
        pulseTimer_->setInterval(kPulseIntervalMs);
        connect(pulseTimer_, &QTimer::timeout, this, &TKvnTile::PulseTick);
    }
    if (pulseTimer_) pulsing ? pulseTimer_->start() : pulseTimer_->stop();
    // Phase 0 shows the resting colours, so a pulse starts without a jump.
    phase_ = 0;
    update();
}

void TKvnTile::PulseTick() {
    // Runs from 0 to 39 and then starts again at 0.
    phase_ = (phase_ + 1) % kPulseTicks;
    update();
}

std::pair<QColor, QColor> TKvnTile::CurrentColors() const {
    // Selection wins over hover, so a selected tile does not change under the mouse.
    QColor fill = selected_ ? QColor(0xFE, 0xF3, 0xE6)
                  : hover_  ? QColor(0xF8, 0xFA, 0xFC)
                            : QColor(Qt::white);
    QColor border = selected_ ? colors::kAccent : colors::kBorder;
    if (pulsing_) {
        // A cosine wave: x is 0 at phase 0, 0.5 at 10, 1 at 20 and 0.5 again at 30. It is back
        // near 0 at phase 39, so the wrap to 0 does not show.
        const double x = (1 - std::cos(phase_ / double(kPulseTicks) * 2 * std::numbers::pi)) * 0.5;
        fill = BlendColor(fill, QColor(0xFC, 0xDC, 0xB9), x);
        border = BlendColor(border, accent_, x);
    }
    return {fill, border};
}

void TKvnTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto [fill, border] = CurrentColors();
    DrawRoundedFrame(painter, this, fill, border);
    // Four pixels wide, with three rows left free at the top and bottom for the rounded corners.
    painter.fillRect(QRect(QPoint(0, 3), QPoint(3, height() - 4)), accent_);

    QFont valueFont = font();
    valueFont.setBold(true);
    valueFont.setPixelSize(24);
    const QFontMetrics valueMetrics(valueFont);
    painter.setPen(colors::kText);
    painter.setFont(valueFont);
    painter.drawText(QRect(16, (height() - valueMetrics.height()) / 2, width(), valueMetrics.height()),
                     Qt::AlignLeft | Qt::AlignTop, value_);

    const QFontMetrics captionMetrics(font());
    painter.setFont(font());
    // The value starts at 16, so the caption follows 12 pixels behind it: a value 40 pixels wide
    // puts it at 68.
    const int x = 28 + valueMetrics.horizontalAdvance(value_);
    painter.drawText(QRect(x, (height() - captionMetrics.height()) / 2 + 1, width(), captionMetrics.height()),
                     Qt::AlignLeft | Qt::AlignTop, caption_);
    if (hasFocus()) DrawFocusFrame(painter, rect(), colors::kText);
}

void TKvnTile::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the tile where the button went down, even if the pointer has left
    // it. The position check lets the user cancel by dragging off.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

void TKvnTile::keyPressEvent(QKeyEvent* event) {
    // Auto-repeat fails this test too, so holding a key down does not click again and again.
    if (!IsActivationKey(*event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    click();
}

void TKvnTile::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void TKvnTile::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void TKvnTile::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}

void TKvnTile::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}

}  // namespace kvn
