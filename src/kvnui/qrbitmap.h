#pragma once

#include <QImage>
#include <stdexcept>
#include <string>

namespace kvn {

// Thrown when a text does not fit the largest symbol QrBitmap makes. The message names the text,
// so it must not be shown or logged where the text is a secret.
class TQrError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The QR code of a UTF-8 text as a 240 x 240 image for a phone to scan from the screen: error
// correction level M, the smallest version from 1 to 20 that holds the text, mask 0, modules as
// large as fit with a quiet zone of two modules on each side, centred on white.
QImage QrBitmap(const std::string& text);

// The geometry QrBitmap draws a symbol of n x n modules with.
struct TQrLayout {
    int moduleSize;
    int offset;
};
TQrLayout QrLayout(int modules);

}  // namespace kvn
