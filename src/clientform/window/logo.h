#pragma once

class QPixmap;

namespace kvn {

// Loads the program's built-in 96 × 96 logo; false when it cannot be decoded, and the caller
// falls back to the application icon.
bool LoadLogo(QPixmap& picture);

}  // namespace kvn
