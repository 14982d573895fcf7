#pragma once

class QWidget;

namespace kvn {

// Translates, in place, the caption and hint of a form and of every control on it: labels,
// buttons, tiles, check boxes, group boxes, page captions and list items. Edit fields and combo
// boxes are left alone (their contents are data). Does nothing when German is active.
void TranslateComponents(QWidget* form);

}  // namespace kvn
