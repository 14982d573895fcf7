#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace kvn {

// Texts shown as they are. Qt would otherwise guess HTML in a text that came from a server or
// the network and render, or hide, the markup in it.

QLabel* PlainLabel(const QString& text, QWidget* parent);

// A tooltip that shows text literally: tooltips have no plain-text mode, so a text that would be
// taken for HTML comes back escaped and marked as rich text.
QString PlainToolTip(const QString& text);

}  // namespace kvn
