// The QR image of the second-factor set-up: geometry, encoder settings read back from the
// drawn symbol, and the failure for a text that does not fit.
#include <gtest/gtest.h>

#include <qrcodegen/qrcodegen.hpp>

#include "kvnui/qrbitmap.h"

namespace {

using kvn::QrBitmap;
using kvn::QrLayout;

// The symbol's modules as drawn: dark where the module's top left pixel is black.
std::vector<std::vector<bool>> ReadModules(const QImage& image, int n) {
    const kvn::TQrLayout layout = QrLayout(n);
    std::vector<std::vector<bool>> modules(n, std::vector<bool>(n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            modules[y][x] = image.pixel(layout.offset + x * layout.moduleSize,
                                        layout.offset + y * layout.moduleSize) == qRgb(0, 0, 0);
    return modules;
}

// Level and mask from the first copy of the format information next to the top left finder:
// 15 bits, masked with 0x5412; the top two data bits are the level (M = 0), the next three the mask.
std::pair<int, int> LevelAndMask(const std::vector<std::vector<bool>>& m) {
    int bits = 0;
    auto put = [&bits](int i, bool dark) { bits |= (dark ? 1 : 0) << i; };
    for (int i = 0; i <= 5; ++i) put(i, m[i][8]);
    put(6, m[7][8]);
    put(7, m[8][8]);
    put(8, m[8][7]);
    for (int i = 9; i < 15; ++i) put(i, m[8][14 - i]);
    const int data = (bits ^ 0x5412) >> 10;
    return {data >> 3, data & 7};
}

TEST(QrBitmap, DrawsTheSmallestSymbolAtLevelMWithMask0CentredWithAQuietZone) {
    struct Case {
        std::string text;
        int modules, moduleSize, offset;
    };
    const Case cases[] = {
        {"", 21, 9, 25},                    // version 1
        {std::string(40, 'a'), 29, 7, 18},  // version 3
        {"otpauth://totp/KVN:anna?secret=JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP&issuer=KVN&algorithm=SHA1&digits=6&"
         "period=30",
         45, 4, 30},                         // version 7, what a set-up link needs
        {std::string(666, 'a'), 97, 2, 23},  // version 20, the largest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(QrLayout(c.modules).moduleSize, c.moduleSize);
        EXPECT_EQ(QrLayout(c.modules).offset, c.offset);
        const QImage image = QrBitmap(c.text);
        ASSERT_EQ(image.size(), QSize(240, 240));
        const auto modules = ReadModules(image, c.modules);
        const auto reference =
            qrcodegen::QrCode::encodeSegments(qrcodegen::QrSegment::makeSegments(c.text.c_str()),
                                              qrcodegen::QrCode::Ecc::MEDIUM, 1, 20, 0, false);
        ASSERT_EQ(reference.getSize(), c.modules);
        for (int y = 0; y < c.modules; ++y)
            for (int x = 0; x < c.modules; ++x)
                ASSERT_EQ(modules[y][x], reference.getModule(x, y)) << x << "," << y;
        EXPECT_EQ(LevelAndMask(modules), std::make_pair(0, 0));
        // The quiet zone and the margins stay white; every pixel is black or white.
        const int end = c.offset + c.modules * c.moduleSize;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 240; ++x) {
                const QRgb p = image.pixel(x, y);
                ASSERT_TRUE(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255));
                if (x < c.offset || y < c.offset || x >= end || y >= end) {
                    ASSERT_EQ(p, qRgb(255, 255, 255));
                }
            }
    }
}

TEST(QrBitmap, ATextBeyondVersion20FailsNamingTheText) {
    const std::string text(667, 'a');
    try {
        QrBitmap(text);
        FAIL() << "no failure";
    } catch (const kvn::TQrError& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to generate QR Code for text \"" + text + "\"");
    }
}

}  // namespace
