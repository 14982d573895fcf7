/*
 * Drives TKvnButton with synthetic events and checks the result in rendered pixels, in its state
 * getters and in the clicked signal. The colour tests paint a fresh button per case, so no hover
 * or press carries over from the one before. The remaining tests cover the button's preferred
 * width, how LayoutButtonRow places buttons by that width, and the rounding of BlendColor, which
 * works on plain colours without a widget.
 */
#include "kvnui/kvnbutton.h"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "kvnui/kvnstyle.h"

namespace {

using kvn::TKvnButton;

// Grabbing renders the widget into a pixmap, so the button need not be shown first.
QImage Paint(QWidget& w) {
    return w.grab().toImage();
}

QColor Rgb(unsigned rgb) {
    // fromRgb ignores the alpha byte and makes the colour opaque, so a literal such as 0xFFFFFF
    // compares equal to a painted pixel.
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

// Delivers the enter event directly, so hovering does not depend on where the real pointer is.
void Enter(QWidget& w) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&w, &enter);
}

TEST(KvnButton, PaintsTheColoursOfItsKindAndState) {
    enum State { Plain, Hover, Pressed, Disabled };
    // Kinds 0 and 1 share the same pale colours when disabled, while kind 2 keeps its normal fill
    // and border. Kind 1 takes its border colour as fill while pressed.
    struct Case {
        int kind;
        State state;
        unsigned fill, border;
    } cases[] = {
        {0, Plain, 0xFFFFFF, 0xB9BEC6},    {0, Hover, 0xEEF4FA, 0xB9BEC6},
        {0, Pressed, 0xDDE6EF, 0xB9BEC6},  {1, Plain, 0xF08A24, 0xD97410},
        {1, Hover, 0xF2973A, 0xD97410},    {1, Pressed, 0xD97410, 0xD97410},
        {2, Plain, 0x2B3038, 0x687480},    {2, Hover, 0x3A414B, 0x687480},
        {2, Pressed, 0x464E59, 0x687480},  {0, Disabled, 0xF6F7F8, 0xD4D8DD},
        {1, Disabled, 0xF6F7F8, 0xD4D8DD}, {2, Disabled, 0x2B3038, 0x687480},
    };
    for (const Case& c : cases) {
        TKvnButton button(nullptr, QStringLiteral("OK"), c.kind);
        button.resize(120, 30);
        if (c.state == Hover) Enter(button);
        // There is no release, so the button is still held down when it is painted.
        if (c.state == Pressed) QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(60, 15));
        if (c.state == Disabled) button.setEnabled(false);
        const QImage image = Paint(button);
        const QString name = QStringLiteral("kind %1 state %2").arg(c.kind).arg(c.state);
        // x 110 lies to the right of the short caption, so the pixel shows the bare fill; y 0 and
        // y 29 are the top and bottom edges of the 30 px high button.
        EXPECT_EQ(QColor(image.pixel(110, 15)), Rgb(c.fill)) << name.toStdString();
        EXPECT_EQ(QColor(image.pixel(60, 0)), Rgb(c.border)) << name.toStdString();
        EXPECT_EQ(QColor(image.pixel(60, 29)), Rgb(c.border)) << name.toStdString();
    }
}

TEST(KvnButton, CaptionColourFollowsKindAndEnabled) {
    struct Case {
        int kind;
        bool enabled;
        unsigned caption;
    } cases[] = {{0, true, 0x1F2328},  {1, true, 0xFFFFFF},  {2, true, 0xFFFFFF},
                 {0, false, 0x9AA0A8}, {1, false, 0x9AA0A8}, {2, false, 0x687480}};
    for (const Case& c : cases) {
        // The many broad strokes of "M" leave pixels in the pure caption colour, whereas the
        // smoothed edges of glyphs hold just blends with the fill.
        TKvnButton button(nullptr, QStringLiteral("MMMMMMMM"), c.kind);
        button.setEnabled(c.enabled);
        EXPECT_EQ(button.CurrentColors().caption, Rgb(c.caption));
        const QImage image = Paint(button);
        bool found = false;  // the caption colour is drawn somewhere in the middle band
        for (int x = 20; x < 100 && !found; ++x)
            for (int y = 8; y < 22 && !found; ++y) found = QColor(image.pixel(x, y)) == Rgb(c.caption);
        EXPECT_TRUE(found) << c.kind << " " << c.enabled;
    }
}

TEST(KvnButton, LeavingWhileHeldClearsPressedAndDoesNotClick) {
    TKvnButton button(nullptr, QStringLiteral("Trennen"));
    button.resize(120, 30);
    QSignalSpy clicks(&button, &TKvnButton::clicked);

    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(60, 15));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_FALSE(button.IsPressed());

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(60, 15));
    EXPECT_TRUE(button.IsPressed());
    QTest::mouseMove(&button, QPoint(200, 15));
    // The event reports the left button as still held, as in a drag, at x 200, outside the 120 px
    // wide button.
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 15), QPointF(200, 15), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&button, &move);
    EXPECT_FALSE(button.IsPressed());
    EXPECT_FALSE(button.IsHover());
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(200, 15));
    // The release outside adds nothing: the count is still the one from the plain click at the
    // start.
    EXPECT_EQ(clicks.count(), 1);

    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(60, 15));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
}

TEST(KvnButton, PreferredWidthAndButtonRow) {
    TKvnButton a(nullptr, QStringLiteral("Öffnen"));
    TKvnButton b(nullptr, QStringLiteral("Öffnen"), TKvnButton::Primary);
    const int captionWidth = a.fontMetrics().horizontalAdvance(QStringLiteral("Öffnen"));
    EXPECT_EQ(a.PreferredWidth(), captionWidth + 26);
    a.SetGlyph(0xE774);
    EXPECT_EQ(a.PreferredWidth(), captionWidth + 26 + 22);  // the icon and its gap
    EXPECT_GE(b.PreferredWidth(), captionWidth + 26);       // bold is at least as wide

    // The null entry is skipped and takes no gap, so b follows a after a single gap of 8. The
    // returned x includes the gap after the last button, so another control can be placed right
    // there.
    const int next = kvn::LayoutButtonRow({&a, nullptr, &b}, 10, 5, 8);
    EXPECT_EQ(a.geometry(), QRect(10, 5, a.PreferredWidth(), 30));
    EXPECT_EQ(b.geometry(), QRect(10 + a.width() + 8, 5, b.PreferredWidth(), 30));
    EXPECT_EQ(next, b.x() + b.width() + 8);
}

TEST(KvnStyle, BlendColor) {
    struct Case {
        unsigned a, b;
        double t;
        unsigned expected;
    } cases[] = {
        {0x000000, 0xFFFFFF, 0.0, 0x000000}, {0x000000, 0xFFFFFF, 1.0, 0xFFFFFF},
        {0x000000, 0xFFFFFF, 0.5, 0x808080},  // 127.5 rounds up
        {0xFFFFFF, 0xFCDCB9, 0.5, 0xFEEEDC}, {0x102030, 0x102030, 0.3, 0x102030},
    };
    // Channels are blended one by one: halfway from 0xFF to 0xFC is 253.5, which rounds to 0xFE,
    // and halfway from 0xFF to 0xB9 is exactly 220, or 0xDC.
    for (const Case& c : cases) EXPECT_EQ(kvn::BlendColor(Rgb(c.a), Rgb(c.b), c.t), Rgb(c.expected));
}

}  // namespace
