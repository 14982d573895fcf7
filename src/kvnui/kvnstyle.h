#pragma once

#include <QColor>
#include <QString>

class QPainter;
class QRect;
class QWidget;

namespace kvn {

// The shared palette: one orange accent runs through all controls.
namespace colors {
inline const QColor kAccent{0xF0, 0x8A, 0x24};
inline const QColor kAccentDark{0xD9, 0x74, 0x10};
inline const QColor kAccentLight{0xF2, 0x97, 0x3A};
inline const QColor kText{0x1F, 0x23, 0x28};
inline const QColor kMutedText{0x70, 0x70, 0x70};
inline const QColor kBorder{0xC9, 0xCD, 0xD3};
inline const QColor kBarBackground{0xF4, 0xF5, 0xF7};
}  // namespace colors

// Per channel a + (b - a) * t, rounded to the nearest integer.
QColor BlendColor(const QColor& a, const QColor& b, double t);

// The colour behind a control: its parent's background, or the button face without a parent.
QColor ParentColor(const QWidget* control);

// Draws the rounded frame every control uses (corner ellipse 8 × 8, pen width 1).
void DrawRoundedFrame(QPainter& painter, const QWidget* control, const QColor& fill, const QColor& border);

// Marks the control that has the keyboard focus: a dotted rounded line just inside the rectangle.
void DrawFocusFrame(QPainter& painter, const QRect& rect, const QColor& color);

}  // namespace kvn
