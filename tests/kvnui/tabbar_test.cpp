/*
 * Checks the layout, hit testing, selection and painting of a tab bar that stands in for the
 * hidden one of a QTabWidget. The bar reads captions and visibility from the attached pages, so
 * the tests change the pages and then ask the bar for its rectangles. Clicks go the other way and
 * set the pages' current index.
 */
#include "kvnui/kvntabbar.h"

#include <gtest/gtest.h>

#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "kvnui/kvnstyle.h"

namespace {

using kvn::TKvnTabBar;

class TabBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* caption : {"Verbindungen", "Kunden / Dial In", "Konto", "Server"})
            pages.addTab(new QWidget, QString::fromUtf8(caption));
        bar.resize(800, 40);
        bar.Attach(&pages, {0xE71B, 0xE716, 0xE77B, 0xE713});
    }
    // Expected width of a tab: the caption in bold, whether or not the tab is current, plus 44 for
    // the padding. Selecting another tab therefore does not shift its neighbours.
    int Width(int i) {
        QFont bold = bar.font();
        bold.setBold(true);
        return QFontMetrics(bold).horizontalAdvance(pages.tabText(i)) + 44 + 24;  // 24: the icon and its gap
    }
    // Declared before the bar, so the bar is destroyed first and never outlives the pages it is
    // attached to.
    QTabWidget pages;
    TKvnTabBar bar;
};

TEST_F(TabBarTest, TabsSitSideBySideWithFourPixelGaps) {
    EXPECT_TRUE(pages.tabBar()->isHidden());
    int left = 12;
    for (int i = 0; i < 4; ++i) {
        // Top 6 and height 34 add up to the bar's height of 40, so tabs reach its bottom edge.
        EXPECT_EQ(bar.TabRect(i), QRect(left, 6, Width(i), 34)) << i;
        left += Width(i) + 4;
    }
}

TEST_F(TabBarTest, EmptyCaptionOrHiddenPageRemovesTheTab) {
    const int removed = bar.TabRect(1).width();
    const int thirdLeft = bar.TabRect(2).left();
    pages.setTabText(1, QString());
    EXPECT_EQ(bar.TabRect(1).width(), 0);
    // The gap of 4 goes along with the tab; otherwise two gaps would remain side by side.
    EXPECT_EQ(bar.TabRect(2).left(), thirdLeft - removed - 4);

    pages.setTabVisible(3, false);
    EXPECT_EQ(bar.TabRect(3).width(), 0);
    // The gap covers right() + 1 to right() + 4, so + 5 is where tab 3 would begin if it still
    // showed.
    EXPECT_EQ(bar.HitTest(bar.TabRect(2).right() + 5), -1);
}

TEST_F(TabBarTest, ClicksSelectTabsButNotTheGap) {
    const QRect second = bar.TabRect(1);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(second.left() + 5, 20));
    EXPECT_EQ(pages.currentIndex(), 1);
    // QRect::right() is the last pixel inside the tab, so this loop visits exactly the pixels of
    // the gap.
    for (int x = second.right() + 1; x < bar.TabRect(2).left(); ++x) {
        EXPECT_EQ(bar.HitTest(x), -1) << x;
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(x, 20));
        EXPECT_EQ(pages.currentIndex(), 1);
    }
    EXPECT_EQ(bar.HitTest(bar.TabRect(2).left()), 2);
    EXPECT_EQ(bar.HitTest(5), -1);
}

TEST_F(TabBarTest, PaintsTheCurrentTabOpenAndTheHotTabGrey) {
    pages.setCurrentIndex(0);
    // Sent straight to the bar, so the hot tab does not depend on where the real pointer is.
    QMouseEvent move(QEvent::MouseMove, QPointF(bar.TabRect(2).left() + 3, 20), QPointF(), Qt::NoButton,
                     Qt::NoButton, {});
    QApplication::sendEvent(&bar, &move);
    EXPECT_EQ(bar.HotIndex(), 2);
    const QImage image = bar.grab().toImage();
    const QRect current = bar.TabRect(0);
    const QRect hot = bar.TabRect(2);
    EXPECT_EQ(QColor(image.pixel(current.left() + 4, 7)), QColor(0xF0, 0x8A, 0x24));  // accent strip
    // Row 39 is the bar's last: the current tab covers the bottom line there, while tab 1 below
    // shows it.
    EXPECT_EQ(QColor(image.pixel(current.left() + 4, 39)), QColor(Qt::white));        // open to the page
    EXPECT_EQ(QColor(image.pixel(current.left() + 4, 12)), QColor(Qt::white));        // white tab
    EXPECT_EQ(QColor(image.pixel(current.left(), 20)), QColor(0xC9, 0xCD, 0xD3));     // its border
    EXPECT_EQ(QColor(image.pixel(hot.left() + 4, 12)), QColor(0xE5, 0xE8, 0xEC));     // hot tab
    EXPECT_EQ(QColor(image.pixel(hot.left() + 4, 7)), QColor(0xF4, 0xF5, 0xF7));      // bar above it
    EXPECT_EQ(QColor(image.pixel(bar.TabRect(1).left() + 4, 39)), QColor(0xC9, 0xCD, 0xD3));  // bottom line

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bar, &leave);
    EXPECT_EQ(bar.HotIndex(), -1);
}

}  // namespace
