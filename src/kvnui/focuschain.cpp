#include "kvnui/focuschain.h"

#include <QWidget>

namespace kvn {

namespace {

// The part's widgets that Tab reaches, in the window's current Tab order.
std::vector<QWidget*> TabStops(QWidget* part) {
    std::vector<QWidget*> stops;
    QWidget* const start = part->window();
    for (QWidget* w = start->nextInFocusChain(); w != start; w = w->nextInFocusChain())
        if ((w == part || part->isAncestorOf(w)) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            stops.push_back(w);
    return stops;
}

}  // namespace

void ChainFocus(const std::vector<QWidget*>& parts) {
    QWidget* previous = nullptr;
    for (QWidget* part : parts) {
        for (QWidget* stop : TabStops(part)) {
            if (previous) QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    }
}

}  // namespace kvn
