#pragma once

class QKeyEvent;

namespace kvn {

// Space, Return or Enter without Ctrl or Alt, not repeated: the keys that press a focused button.
bool IsActivationKey(const QKeyEvent& event);

// The menu key or Shift+F10: the keys that open the focused control's context menu.
bool IsContextMenuKey(const QKeyEvent& event);

}  // namespace kvn
