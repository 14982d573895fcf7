/*
 * Binds the main window's widgets to typed pointers by object name, so that a test fails with the
 * name of a missing widget. The lookups run once, while a WindowParts is constructed, and in
 * declaration order. A widget created or renamed afterwards is seen only by a new WindowParts. The
 * pointers are borrowed from the window and must not be used after it is gone.
 */
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <array>
#include <string>

#include "kvnui/kvnbutton.h"
#include "kvnui/kvntabbar.h"
#include "kvnui/kvntile.h"

namespace kvntest {

// The main window's designed controls, found by their object names: what a test looks at or
// clicks, as a user would.
class WindowParts {
    QObject& window_;  // first: the controls below are looked up in it

  public:
    explicit WindowParts(QObject& window) : window_(window) {}

    template <class W>
    W* Find(const char* name) const {
        // The search goes through all descendants and matches name and type together: a QLabel
        // called "edtSearch" is not found as a QLineEdit.
        W* found = window_.findChild<W*>(QString::fromLatin1(name));
        // ADD_FAILURE does not end the test: the member stays null, and the other lookups still
        // run and report.
        if (found == nullptr) ADD_FAILURE() << "the main window has no " << name;
        return found;
    }

    QWidget* pnlTop = Find<QWidget>("pnlTop");
    QLabel* imgLogo = Find<QLabel>("imgLogo");
    QLabel* lblTitle = Find<QLabel>("lblTitle");
    QLabel* lblVersion = Find<QLabel>("lblVersion");
    QLineEdit* edtSearch = Find<QLineEdit>("edtSearch");
    kvn::TKvnButton* btnShowAll = Find<kvn::TKvnButton>("btnShowAll");
    QLabel* lblDisplayName = Find<QLabel>("lblDisplayName");
    QLabel* lblUser = Find<QLabel>("lblUser");
    QLabel* lblRole = Find<QLabel>("lblRole");
    kvn::TKvnButton* btnLogout = Find<kvn::TKvnButton>("btnLogout");
    QWidget* pnlTiles = Find<QWidget>("pnlTiles");
    // The index follows the number in the object name, so tiles[2] is "tile2".
    std::array<kvn::TKvnTile*, 4> tiles{Find<kvn::TKvnTile>("tile0"), Find<kvn::TKvnTile>("tile1"),
                                        Find<kvn::TKvnTile>("tile2"), Find<kvn::TKvnTile>("tile3")};
    kvn::TKvnTabBar* tabBar = Find<kvn::TKvnTabBar>("tabBar");
    QTabWidget* pcMain = Find<QTabWidget>("pcMain");
    QWidget* tsConn = Find<QWidget>("tsConn");
    QWidget* tsDial = Find<QWidget>("tsDial");
    QWidget* tsAccount = Find<QWidget>("tsAccount");
    QWidget* tsServer = Find<QWidget>("tsServer");
    QSplitter* splitter = Find<QSplitter>("splitter");
    QPlainTextEdit* memLog = Find<QPlainTextEdit>("memLog");
    QWidget* pnlFooter = Find<QWidget>("pnlFooter");
    QLabel* lblFooter = Find<QLabel>("lblFooter");
    QTimer* tmrRefresh = Find<QTimer>("tmrRefresh");
};

inline WindowParts Parts(QObject& window) {
    return WindowParts(window);
}

}  // namespace kvntest
