#pragma once

#include <vector>

class QWidget;

namespace kvn {

// Puts the parts of a window one after the other in its Tab order: first every widget of the first
// part that takes the focus by Tab, then the second part's, and so on. Within a part the widgets
// keep their order. All parts lie in the same window.
void ChainFocus(const std::vector<QWidget*>& parts);

}  // namespace kvn
