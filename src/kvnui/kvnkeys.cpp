/*
 * Key tests that only read the event: the caller must still accept it or pass it on.
 */
#include "kvnui/kvnkeys.h"

#include <QKeyEvent>

namespace kvn {

bool IsActivationKey(const QKeyEvent& event) {
    if (event.isAutoRepeat() || (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return false;
    const int key = event.key();
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool IsContextMenuKey(const QKeyEvent& event) {
    // NumLock-style keypad flags are masked out; Ctrl+Shift+F10 still fails.
    return event.key() == Qt::Key_Menu ||
           (event.key() == Qt::Key_F10 && (event.modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier);
}

}  // namespace kvn
