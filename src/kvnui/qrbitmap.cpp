/*
 * Encodes a text with qrcodegen and paints each dark module as a square, placed by QrLayout. A
 * text that is too long ends in TQrError.
 */
#include "kvnui/qrbitmap.h"

#include <QPainter>
#include <algorithm>
#include <qrcodegen/qrcodegen.hpp>

namespace kvn {

namespace {

constexpr int kImageSize = 240;
constexpr int kQuietModules = 4;  // two on each side
constexpr int kMaxVersion = 20;

}  // namespace

TQrLayout QrLayout(int modules) {
    // 21 modules give 240 / 25 = 9 pixels each and an offset of (240 - 189) / 2 = 25; 97 modules
    // give 2 pixels and an offset of 23.
    const int size = std::max(1, kImageSize / (modules + kQuietModules));
    return {size, (kImageSize - modules * size) / 2};
}

QImage QrBitmap(const std::string& text) {
    using qrcodegen::QrCode;
    std::vector<qrcodegen::QrSegment> segments;
    try {
        // Takes a C string, so the text counts only up to its first zero byte.
        segments = qrcodegen::QrSegment::makeSegments(text.c_str());
        // The final false keeps the library from raising the error correction level where there is
        // room.
        const QrCode code = QrCode::encodeSegments(segments, QrCode::Ecc::MEDIUM, 1, kMaxVersion, 0, false);
        QImage image(kImageSize, kImageSize, QImage::Format_RGB32);
        image.fill(Qt::white);
        const int n = code.getSize();
        const TQrLayout layout = QrLayout(n);
        QPainter painter(&image);
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                if (code.getModule(k, j))
                    painter.fillRect(layout.offset + k * layout.moduleSize,
                                     layout.offset + j * layout.moduleSize, layout.moduleSize,
                                     layout.moduleSize, Qt::black);
        return image;
    } catch (const qrcodegen::data_too_long&) {
        throw TQrError("Failed to generate QR Code for text \"" + text + "\"");
    }
}

}  // namespace kvn
