/*
 * Checks a tile's colours, pulse animation and click signal. Colours are read from single pixels
 * of a grabbed image, and the pulse is stepped by calling PulseTick by hand, apart from one test
 * that lets the timer run.
 */
#include "kvnui/kvntile.h"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace {

using kvn::TKvnTile;

QColor Rgb(unsigned rgb) {
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

struct Pixels {
    QColor fill, border, accentBar;
};

// The points suit a tile of 240 by 52: fill near the right edge, border at the top centre, accent
// bar at the left edge halfway down. Resize the tile before sampling.
Pixels Sample(TKvnTile& tile) {
    const QImage image = tile.grab().toImage();
    return {image.pixel(tile.width() - 4, 30), image.pixel(120, 0), image.pixel(1, 26)};
}

TEST(KvnTile, PaintsStateColours) {
    TKvnTile tile;
    tile.resize(240, 52);
    tile.SetAccentColor(Rgb(0x2E9E5B));
    Pixels p = Sample(tile);
    EXPECT_EQ(p.fill, Rgb(0xFFFFFF));
    EXPECT_EQ(p.border, Rgb(0xC9CDD3));
    EXPECT_EQ(p.accentBar, Rgb(0x2E9E5B));

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&tile, &enter);
    EXPECT_EQ(Sample(tile).fill, Rgb(0xF8FAFC));

    // The pointer is still over the tile, so this also shows that the selected colour wins over
    // the hover colour.
    tile.SetSelected(true);
    p = Sample(tile);
    EXPECT_EQ(p.fill, Rgb(0xFEF3E6));
    EXPECT_EQ(p.border, Rgb(0xF08A24));
}

TEST(KvnTile, PulseReachesOrangeAndReturnsAfterFortyTicks) {
    TKvnTile tile;
    tile.resize(240, 52);
    tile.SetAccentColor(Rgb(0xF08A24));
    tile.SetPulsing(true);
    EXPECT_EQ(tile.Phase(), 0);
    EXPECT_EQ(Sample(tile).fill, Rgb(0xFFFFFF));

    // Half of the 40-tick cycle. The event loop does not run in this test, so the timer adds no
    // ticks of its own.
    for (int i = 0; i < 20; ++i) tile.PulseTick();
    Pixels peak = Sample(tile);  // cos(π) = -1: the full pulse colours
    EXPECT_EQ(peak.fill, Rgb(0xFCDCB9));
    EXPECT_EQ(peak.border, Rgb(0xF08A24));

    for (int i = 0; i < 20; ++i) tile.PulseTick();
    EXPECT_EQ(tile.Phase(), 0);
    Pixels back = Sample(tile);
    EXPECT_EQ(back.fill, Rgb(0xFFFFFF));
    EXPECT_EQ(back.border, Rgb(0xC9CDD3));

    // Stopping in mid-cycle must reset the phase, or the tile would keep a partly orange fill.
    for (int i = 0; i < 7; ++i) tile.PulseTick();
    tile.SetPulsing(false);
    EXPECT_EQ(tile.Phase(), 0);
    EXPECT_EQ(Sample(tile).fill, Rgb(0xFFFFFF));
}

TEST(KvnTile, PulseTimerAdvancesThePhase) {
    TKvnTile tile;
    tile.SetPulsing(true);
    // Waiting for a phase above 1 takes more than one tick, so a timer that fired just once would
    // fail.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tile.Phase() > 1; }, 5000));
}

TEST(KvnTile, ClickInsideEmitsClicked) {
    TKvnTile tile;
    tile.resize(240, 52);
    QSignalSpy clicks(&tile, &TKvnTile::clicked);
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(100, 20));
    // The right button must not count, which leaves one click in the spy.
    QTest::mouseClick(&tile, Qt::RightButton, {}, QPoint(100, 20));
    EXPECT_EQ(clicks.count(), 1);
}

}  // namespace
