#pragma once

#include <cstdint>
#include <string>

class QWidget;

namespace kvn {

// The rights of a technician on customers' credentials (0 none, 1 view, 2 view and change) and
// app settings. Preselects right (values outside 0..2 as none) and cfgedit; false on cancel.
bool RightsDialog(QWidget* owner, const std::string& name, int32_t& right, bool& cfgedit);

}  // namespace kvn
