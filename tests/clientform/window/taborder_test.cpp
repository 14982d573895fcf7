// The main window without a mouse: Tab goes from the header through the tiles and the tab bar into
// the page that shows, then to the log panel, and round again.
#include <QApplication>
#include <QTest>

#include "clientform/loggedinform.h"

namespace kvntest {
namespace {

class TabOrderTest : public DemoFormTest {};

TEST_F(TabOrderTest, TabGoesHeaderTilesTabBarPageLogAndRound) {
    LogIn();
    const WindowParts parts = Parts(*form);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    for (QWidget* page : {parts.tsConn, parts.tsDial, parts.tsAccount, parts.tsServer}) {
        ShowPage(page);
        SCOPED_TRACE(page->objectName().toStdString());
        parts.edtSearch->setFocus();
        std::vector<QWidget*> stops{QApplication::focusWidget()};
        for (int i = 0; i < 100 && (stops.size() == 1 || stops.back() != parts.edtSearch); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops.push_back(QApplication::focusWidget());
        }
        ASSERT_EQ(stops.back(), parts.edtSearch) << "Tab does not come round";
        const std::vector<QWidget*> head{parts.edtSearch, parts.btnShowAll, parts.btnLogout, parts.tiles[0],
                                         parts.tiles[1],  parts.tiles[2],   parts.tiles[3],  parts.tabBar};
        ASSERT_GT(stops.size(), head.size() + 2) << "the page has nothing Tab reaches";
        EXPECT_EQ(std::vector<QWidget*>(stops.begin(), stops.begin() + head.size()), head);
        EXPECT_EQ(stops[stops.size() - 2], parts.memLog);
        const auto inPage = std::find_if(stops.begin() + head.size(), stops.end() - 2,
                                         [&](QWidget* w) { return !page->isAncestorOf(w); });
        EXPECT_EQ(inPage, stops.end() - 2) << "not on the page: " << (*inPage)->metaObject()->className();
    }
}

}  // namespace
}  // namespace kvntest
