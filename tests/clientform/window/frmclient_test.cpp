/*
 * Opens the main window without a login, on a temporary data directory, and checks what works
 * before any server is involved: texts in both languages, fixed geometry, icons, tile and search
 * filters, the modal counter and the progress banner. Tests drive the window with real clicks and
 * read the results from its controls and from the view context, where tile filter and search text
 * are kept. The language is shared by the whole process and is set back after each test.
 */
#include "clientform/window/frmclient.h"
#include "clientform/window/clientareas.h"
#include "clientform/windowparts.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include "clientform/customers/customerlist.h"
#include "clientform/window/progressbanner.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/iconfont.h"
#include "kvnui/kvnbutton.h"
#include "kvnui/kvngrid.h"
#include "kvnui/kvntabbar.h"
#include "kvnui/kvntile.h"
#include "support/tempdir.h"

namespace {

using kvntest::Parts;

using kvn::TfrmClient;

class MainWindowTest : public ::testing::Test {
  protected:
    void TearDown() override { kvn::SetLanguage("de"); }
    // The ini file has to be written before the window is built, as the settings decide its
    // language. An empty text writes no file, so the window starts with its defaults.
    std::unique_ptr<TfrmClient> Open(const std::string& ini = "") {
        if (!ini.empty()) dir.Write("kvnclient.ini", ini);
        auto form = std::make_unique<TfrmClient>(dir.path(), TfrmClient::TStart::NoLogin);
        form->showNormal();
        // A fixed size makes positions predictable, and the events processed next let the layout
        // settle before a test measures it.
        form->resize(1420, 720);
        QApplication::processEvents();
        return form;
    }
    // Belongs to the fixture and so outlives the window, which is a local variable of the test.
    kvntest::TempDir dir;
};

TEST_F(MainWindowTest, StartsInGermanWithTheDesignedControls) {
    auto form = Open();
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("KVN-Client für innovaphone-Anlagen"));
    EXPECT_EQ(Parts(*form).lblFooter->text(), form->windowTitle());
    // The macro is joined to its neighbours as a string literal. The text stays on the status bar
    // even though the bar is hidden.
    EXPECT_EQ(form->statusBar()->toolTip(), "KVN-CLIENT-VERSION:" KVN_CLIENT_VERSION ";");
    EXPECT_TRUE(form->statusBar()->isHidden());
    EXPECT_EQ(Parts(*form).lblVersion->text(), "Client " KVN_CLIENT_VERSION);
    EXPECT_EQ(Parts(*form).lblRole->text(), "nicht angemeldet");
    EXPECT_EQ(Parts(*form).edtSearch->placeholderText(), QString::fromUtf8("Kunde suchen …"));
    EXPECT_EQ(Parts(*form).pcMain->count(), 4);
    EXPECT_EQ(Parts(*form).pcMain->tabText(1), "Kunden / Dial In");
    EXPECT_EQ(Parts(*form).tiles[3]->Caption(), QString::fromUtf8("Kunden mit älterer App"));
    EXPECT_EQ(Parts(*form).pnlTop->height(), 58);
    EXPECT_EQ(Parts(*form).pnlTiles->height(), 76);
    EXPECT_EQ(Parts(*form).tabBar->height(), 40);
    EXPECT_EQ(Parts(*form).pnlFooter->height(), 24);
    // Tiles repeat every 252 px and are 240 wide, which leaves 12 between them; the third starts
    // at 16 + 504 = 520.
    EXPECT_EQ(Parts(*form).tiles[2]->geometry(), QRect(16 + 2 * 252, 12, 240, 52));
    // Placed from the right edge: 112 less the width of 96 leaves a margin of 16. With 14 above
    // and below, the height of 30 fills the 58 of the header.
    EXPECT_EQ(Parts(*form).btnLogout->geometry(), QRect(Parts(*form).pnlTop->width() - 112, 14, 96, 30));
    EXPECT_FALSE(Parts(*form).imgLogo->pixmap().isNull());
    EXPECT_FALSE(form->LoggedIn());
    EXPECT_EQ(form->LocalSettings().IniPath, dir.File("kvnclient.ini"));
}

TEST_F(MainWindowTest, EveryGlyphOfTheWindowHasAnIconInTheFont) {
    auto form = Open();
    // The place is kept with the glyph so that a failure names the button, list or tab to look at.
    std::vector<std::pair<std::string, char32_t>> glyphs;  // where, which
    for (const kvn::TKvnButton* button : form->findChildren<kvn::TKvnButton*>())
        glyphs.emplace_back(button->Caption().toStdString(), button->Glyph());
    for (const kvn::TKvnGrid* grid : form->findChildren<kvn::TKvnGrid*>())
        for (char32_t glyph : grid->ActionGlyphs())
            glyphs.emplace_back("list " + grid->Title(0).toStdString(), glyph);
    for (int i = 0; i < Parts(*form).pcMain->count(); ++i)
        glyphs.emplace_back("tab " + std::to_string(i), Parts(*form).tabBar->PageGlyph(i));
    // 0 stands for no icon. The check after it makes sure that the loop below has something to
    // test and cannot pass on an empty list.
    std::erase_if(glyphs, [](const auto& g) { return g.second == 0; });
    ASSERT_FALSE(glyphs.empty());
    const QFontMetrics metrics(kvn::IconFont(16));
    for (const auto& [where, glyph] : glyphs) {
        // Two separate conditions: the glyph must be mapped to a code point, and the font must
        // really contain that code point.
        EXPECT_NE(kvn::IconCodePoint(glyph), 0u)
            << where << ": U+" << std::hex << static_cast<unsigned>(glyph);
        EXPECT_TRUE(metrics.inFontUcs4(kvn::IconCodePoint(glyph))) << where;
    }
}

TEST_F(MainWindowTest, EnglishSettingTranslatesTheWindow) {
    auto form = Open("[Client]\nSprache=en\n");
    EXPECT_TRUE(kvn::IsEnglish());
    EXPECT_EQ(form->windowTitle(), "KVN client for innovaphone systems");
    EXPECT_EQ(Parts(*form).lblRole->text(), "not logged in");
    EXPECT_EQ(Parts(*form).btnLogout->Caption(), "Log out");
    EXPECT_EQ(Parts(*form).btnShowAll->Caption(), "Show all");
    EXPECT_EQ(Parts(*form).pcMain->tabText(0), "Connections");
    EXPECT_EQ(Parts(*form).tiles[1]->Caption(), "Pairings waiting");
    EXPECT_EQ(Parts(*form).lblUser->toolTip(), "My account");
    EXPECT_EQ(Parts(*form).edtSearch->placeholderText(), QString::fromUtf8("Search customer …"));
    EXPECT_EQ(Parts(*form).lblFooter->text(), "KVN client for innovaphone systems");
    // This text stays the same in every language, unlike the title and footer.
    EXPECT_EQ(form->statusBar()->toolTip(), "KVN-CLIENT-VERSION:" KVN_CLIENT_VERSION ";");
}

TEST_F(MainWindowTest, TilesToggleTheirFilterAndShowTheCustomers) {
    auto form = Open();
    struct Step {
        int tile;
        int filter;
        std::array<bool, 4> selected;
    } steps[] = {
        {1, kvn::cfWaiting, {false, true, false, false}},   {1, kvn::cfNone, {false, false, false, false}},
        {0, kvn::cfConnected, {true, false, false, false}}, {3, kvn::cfOlderApp, {false, false, false, true}},
        {2, kvn::cfOlderApp, {false, false, false, true}},  // technicians: no filter change
    };
    // The steps share one window, so their order matters: the second click on tile 1 switches its
    // filter off, and tile 2 must keep the filter that tile 3 has just set.
    for (const Step& s : steps) {
        // Starts from the connections page so that the change of page is visible in every step.
        Parts(*form).pcMain->setCurrentIndex(0);
        QTest::mouseClick(Parts(*form).tiles[static_cast<size_t>(s.tile)], Qt::LeftButton, {},
                          QPoint(100, 20));
        EXPECT_EQ(form->Areas().ViewContext().tileFilter, s.filter) << s.tile;
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(Parts(*form).tiles[i]->Selected(), s.selected[i]) << s.tile << i;
        // The customers page comes up even when the click switches the filter off.
        EXPECT_EQ(Parts(*form).pcMain->currentWidget(),
                  s.tile == 2 ? Parts(*form).tsAccount : Parts(*form).tsDial)
            << s.tile;
    }
}

TEST_F(MainWindowTest, SearchFieldSetsTheFilterAndShowAllClearsIt) {
    auto form = Open();
    Parts(*form).edtSearch->setText("  Müller GmbH ");
    // Kept trimmed and in lower case, umlauts included.
    EXPECT_EQ(form->Areas().ViewContext().filterText, QString::fromUtf8("müller gmbh"));
    QTest::mouseClick(Parts(*form).tiles[0], Qt::LeftButton, {}, QPoint(100, 20));
    QTest::mouseClick(Parts(*form).btnShowAll, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_TRUE(Parts(*form).edtSearch->text().isEmpty());
    EXPECT_TRUE(form->Areas().ViewContext().filterText.isEmpty());
    EXPECT_EQ(form->Areas().ViewContext().tileFilter, kvn::cfConnected);  // the tile filter stays
}

// The calls are counted, so the window comes back with the last EndModal and not the first: the
// depth goes 1, 2, 1, 0 and stays at 0.
TEST_F(MainWindowTest, ModalBracketDisablesTheWindowAndBlocksClosing) {
    auto form = Open();
    form->BeginModal();
    form->BeginModal();
    EXPECT_FALSE(form->isEnabled());
    EXPECT_FALSE(form->close());
    form->EndModal();
    EXPECT_FALSE(form->isEnabled());
    form->EndModal();
    form->EndModal();  // never below zero
    EXPECT_EQ(form->ModalDepth(), 0);
    EXPECT_TRUE(form->isEnabled());
    // Shows that the surplus EndModal left no debt: from -1 this call would just reach 0 and the
    // window would stay enabled.
    form->BeginModal();
    EXPECT_FALSE(form->isEnabled());
    form->EndModal();
    EXPECT_TRUE(form->close());
}

TEST_F(MainWindowTest, ProgressBannerSitsBelowTheHeader) {
    auto form = Open();
    EXPECT_EQ(form->findChild<kvn::TProgressBanner*>(), nullptr);  // made on first use
    // 150 is beyond the range and has to be cut to 100.
    form->ShowProgressBanner("KVN-Client 2.5.0 wird geladen …", 150);
    auto* banner = form->findChild<kvn::TProgressBanner*>();
    ASSERT_NE(banner, nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->Percent(), 100);
    // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first one below it:
    // 58 for a header of that height at the top.
    EXPECT_EQ(banner->y(), Parts(*form).pnlTop->geometry().bottom() + 1);
    EXPECT_EQ(banner->height(), 42);
    // Has to update the existing banner, since the test goes on with the pointer from the first
    // call.
    form->ShowProgressBanner("x", 0);
    const QImage image = banner->grab().toImage();
    // The track starts 380 px from the right edge. At 0 percent its first pixels are still filled,
    // so the pixel at + 1 is white and the one at + 100 shows the empty track.
    const int trackLeft = banner->width() - 380;
    EXPECT_EQ(QColor(image.pixel(trackLeft + 1, 20)), QColor(Qt::white));           // at least 2 px fill
    EXPECT_EQ(QColor(image.pixel(trackLeft + 100, 20)), QColor(0xB8, 0x6F, 0x36));  // empty track
    EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(0xF0, 0x8A, 0x24));
    // Hides the banner without deleting it; the pointer is still read afterwards.
    form->HideProgressBanner();
    EXPECT_FALSE(banner->isVisible());
}

}  // namespace
