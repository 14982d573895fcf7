/*
 * Mixes colours and draws the two frames that self-drawn controls share. DrawRoundedFrame covers
 * the control's whole rectangle, so it has to come before the content and before DrawFocusFrame.
 */
#include "kvnui/kvnstyle.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <cmath>

namespace kvn {

QColor BlendColor(const QColor& a, const QColor& b, double t) {
    // Halfway from 255 to 220 gives 237.5, rounded to 238. t must stay within 0 to 1, or a channel
    // can leave its range.
    auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

QColor ParentColor(const QWidget* control) {
    if (const QWidget* parent = control->parentWidget())
        return parent->palette().color(parent->backgroundRole());
    return QApplication::palette().color(QPalette::Button);
}

void DrawRoundedFrame(QPainter& painter, const QWidget* control, const QColor& fill, const QColor& border) {
    // The rounded shape leaves the corners uncovered, so they get the parent's colour first.
    painter.fillRect(control->rect(), ParentColor(control));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    // The half pixel puts the 1-pixel pen on pixel centres and keeps it inside the control.
    painter.drawRoundedRect(QRectF(control->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.setRenderHint(QPainter::Antialiasing, false);
}

void DrawFocusFrame(QPainter& painter, const QRect& rect, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(color, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(3, 3, -4, -4), 3, 3);
    painter.restore();
}

}  // namespace kvn
