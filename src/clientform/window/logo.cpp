/*
 * Decodes the PNG image linked into the program as a byte array, leaving the caller's pixmap
 * untouched on failure.
 */
#include "clientform/window/logo.h"

#include <QPixmap>

extern const unsigned char clientform_logo[];
extern const std::size_t clientform_logo_size;

namespace kvn {

bool LoadLogo(QPixmap& picture) {
    QPixmap logo;
    if (!logo.loadFromData(clientform_logo, static_cast<uint>(clientform_logo_size), "PNG")) return false;
    picture = logo;
    return true;
}

}  // namespace kvn
