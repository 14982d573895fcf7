#include "kvnui/iconfont.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QRawFont>
#include <QTabWidget>
#include <functional>

#include "kvnui/kvnbutton.h"
#include "kvnui/kvngrid.h"
#include "kvnui/kvntabbar.h"

namespace {

QString Hex(char32_t codePoint) {
    return QString::number(static_cast<uint>(codePoint), 16);
}

TEST(IconFont, EveryIconIsAShapeOfTheCompiledInFont) {
    ASSERT_FALSE(kvn::IconFontName().isEmpty()) << "the compiled-in icon font did not load";
    const QFont font = kvn::IconFont(24);
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_EQ(raw.familyName(), kvn::IconFontName());
    const QFontMetrics metrics(font);
    for (char32_t glyph : kvn::GlyphsWithIcons()) {
        const char32_t codePoint = kvn::IconCodePoint(glyph);
        const std::string name = Hex(glyph).toStdString();
        ASSERT_NE(codePoint, 0u) << name;
        EXPECT_TRUE(metrics.inFontUcs4(codePoint)) << name;
        EXPECT_TRUE(raw.supportsCharacter(codePoint)) << name;
        const QList<quint32> indexes = raw.glyphIndexesForString(kvn::GlyphText(glyph));
        ASSERT_EQ(indexes.size(), 1) << name;
        EXPECT_GE(raw.boundingRect(indexes.front()).height(), 12) << name;  // a real shape, not a blank
    }
}

TEST(IconFont, GlyphsWithoutAnIconHaveNoText) {
    for (char32_t glyph : {char32_t{0}, char32_t{0xE700}, char32_t{'Z'}, char32_t{0xF1FC}}) {
        EXPECT_EQ(kvn::IconCodePoint(glyph), 0u) << Hex(glyph).toStdString();
        EXPECT_TRUE(kvn::GlyphText(glyph).isEmpty()) << Hex(glyph).toStdString();
    }
}

// Each control drawn with an icon and with the same glyph's letter (or none): the pixels in the
// icon's box tell which of the two it drew.
class IconControls : public ::testing::Test {
  protected:
    // Bounding box of the pixels in area that differ from the area's top-left pixel.
    static QRect Ink(const QImage& image, const QRect& area) {
        const QRgb background = image.pixel(area.topLeft());
        QRect ink;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixel(x, y) != background) ink |= QRect(x, y, 1, 1);
        return ink;
    }
    static QImage Grab(QWidget& w) { return w.grab().toImage(); }
    static QImage Crop(const QImage& image, const QRect& area) { return image.copy(area); }
};

TEST_F(IconControls, ButtonDrawsTheIconBeforeItsCaption) {
    kvn::TKvnButton button(nullptr, QStringLiteral("Öffnen"), kvn::TKvnButton::Normal, 0xE774);
    button.resize(button.PreferredWidth(), 30);
    kvn::TKvnButton other(nullptr, QStringLiteral("Öffnen"), kvn::TKvnButton::Normal, 0xE711);
    other.resize(button.size());
    // The caption starts 13 pixels in (half of the margins); the icon's room is the 22 before it.
    const QRect box(13, 4, 16, 22);
    const QRect ink = Ink(Grab(button), box);
    EXPECT_GE(ink.width(), 11);
    EXPECT_GE(ink.height(), 11);
    EXPECT_NE(Crop(Grab(button), box), Crop(Grab(other), box));  // globe and cross differ
}

TEST_F(IconControls, TabBarDrawsEachPagesIcon) {
    QTabWidget pages;
    for (const char* caption : {"Verbindungen", "Server"})
        pages.addTab(new QWidget, QString::fromUtf8(caption));
    kvn::TKvnTabBar bar;
    bar.resize(600, 40);
    bar.Attach(&pages, {0xE71B, 0xE713});
    const QImage image = Grab(bar);
    QImage boxes[2];
    for (int i = 0; i < 2; ++i) {
        const QRect tab = bar.TabRect(i);
        const QRect box(tab.left() + 22, tab.top() + 4, 17, tab.height() - 5);
        const QRect ink = Ink(image, box);
        EXPECT_GE(ink.width(), 12) << i;
        EXPECT_GE(ink.height(), 8) << i;  // the link icon is flat
        boxes[i] = Crop(image, box);
    }
    EXPECT_NE(boxes[0], boxes[1]);
}

TEST_F(IconControls, GridActionShowsTheIconWhateverItsLetter) {
    auto draw = [this](char32_t glyph, const std::string& letter) {
        kvn::TKvnGrid grid;
        grid.resize(300, 120);
        grid.SetColumns({"Kunde", "Aktionen"}, {100, 150}, {});
        grid.SetActions(1, {glyph}, {letter}, {"Zugangsdaten"}, -1);
        grid.SetRows({{"Autohaus Berger", ""}}, {}, {});
        grid.SetActionMasks({1});
        grid.show();
        const QImage image = Grab(*grid.viewport());  // the first paint sizes the columns
        const QRect cell = grid.CellRect(1, 1);
        return Crop(image, QRect(cell.left() + 6, cell.top(), 28, cell.height()));
    };
    const QImage icon = draw(0xE70B, "Z");
    EXPECT_EQ(icon, draw(0xE70B, "Q"));  // the letter plays no part
    EXPECT_NE(icon, draw(0xF000, "Z"));  // a glyph without an icon shows the letter
    EXPECT_NE(draw(0xF000, "Z"), draw(0xF000, "Q"));
    const QRect ink = Ink(icon, icon.rect());
    EXPECT_GE(ink.width(), 13);
    EXPECT_GE(ink.height(), 13);
}

}  // namespace
