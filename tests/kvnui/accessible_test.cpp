// What screen readers learn about the client's own controls through Qt's accessibility interfaces.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include "kvnui/kvnbutton.h"
#include "kvnui/kvngrid.h"
#include "kvnui/kvntabbar.h"
#include "kvnui/kvntile.h"

namespace {

using kvn::TKvnButton;
using kvn::TKvnGrid;

QAccessibleInterface* Of(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// Turns a missing interface into "(none)", so it fails a comparison instead of crashing.
QString Name(QAccessibleInterface* a) {
    return a ? a->text(QAccessible::Name) : QStringLiteral("(none)");
}

TEST(KvnAccessible, ButtonsAndTilesArePushButtonsNamedByWhatTheyShow) {
    TKvnButton caption(nullptr, QStringLiteral("Speichern"));
    TKvnButton iconOnly(nullptr, QString::fromUtf8("⇩"));
    // The caption is a single symbol, so the tooltip has to supply the spoken name.
    iconOnly.setToolTip(QString::fromUtf8("Client-Paket (ZIP) speichern …"));
    TKvnButton html(nullptr, QString::fromUtf8("✎"));
    // Markup must not reach the name: "<b>Bearbeiten</b>" is read as "Bearbeiten".
    html.setToolTip(QStringLiteral("<b>Bearbeiten</b>"));
    kvn::TKvnTile tile;
    tile.SetValue(QStringLiteral("3"));
    tile.SetCaption(QStringLiteral("Kunden verbunden"));
    const struct {
        QWidget* control;
        const char* name;
    } cases[] = {{&caption, "Speichern"},
                 {&iconOnly, "Client-Paket (ZIP) speichern …"},
                 {&html, "Bearbeiten"},
                 {&tile, "3 Kunden verbunden"}};
    for (const auto& c : cases) {
        QAccessibleInterface* a = Of(c.control);
        ASSERT_NE(a, nullptr) << c.name;
        EXPECT_EQ(a->role(), QAccessible::Button) << c.name;
        EXPECT_EQ(Name(a), QString::fromUtf8(c.name));
    }
    // A name set explicitly wins over the caption "Speichern".
    caption.setAccessibleName(QStringLiteral("Eigener Name"));
    EXPECT_EQ(Name(Of(&caption)), QStringLiteral("Eigener Name"));

    QSignalSpy clicked(&caption, &TKvnButton::clicked);
    // The press comes through the accessibility interface without any mouse event, yet has to emit
    // clicked once, like a real click.
    Of(&caption)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked.count(), 1);
    QSignalSpy tileClicked(&tile, &kvn::TKvnTile::clicked);
    Of(&tile)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(tileClicked.count(), 1);
}

TEST(KvnAccessible, TheTabBarListsATabPerShownPageThatSelectsIt) {
    QTabWidget pages;
    // The middle page has an empty caption and therefore gets no tab: three pages give two
    // children.
    for (const char* caption : {"Verbindungen", "", "Konto"})
        pages.addTab(new QWidget, QString::fromUtf8(caption));
    kvn::TKvnTabBar bar;
    bar.Attach(&pages, {});
    bar.show();
    QAccessibleInterface* list = Of(&bar);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    ASSERT_EQ(list->childCount(), 2);
    QAccessibleInterface* first = list->child(0);
    QAccessibleInterface* account = list->child(1);
    EXPECT_EQ(first->role(), QAccessible::PageTab);
    EXPECT_EQ(Name(first), QStringLiteral("Verbindungen"));
    EXPECT_EQ(Name(account), QStringLiteral("Konto"));
    // Parent and index must agree with child(), as a screen reader walks the tree in both
    // directions.
    EXPECT_EQ(account->parent(), list);
    EXPECT_EQ(list->indexOfChild(account), 1);
    EXPECT_TRUE(first->state().selected);
    EXPECT_FALSE(account->state().selected);

    account->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Child 1 selects page 2, because the page without a caption is left out of the list but still
    // counts in the QTabWidget.
    EXPECT_EQ(pages.currentIndex(), 2);
    EXPECT_TRUE(account->state().selected);
    EXPECT_EQ(list->child(1), account) << "a tab keeps its interface";
}

TEST(KvnAccessible, TheGridIsATableOfRowsThatOfferTheirAllowedActions) {
    TKvnGrid grid;
    grid.SetColumns({"Kunde", "Zustand", "Aktionen"}, {150, 120, 140}, {});
    grid.SetRows({{"Kunde 0", "verbunden"}, {"Kunde 1", ""}}, {}, {});
    grid.SetActions(2, {0xE70B, 0xE74D}, {"Z", "L"}, {"Zugangsdaten …", ""}, 1);
    // Bit n allows action n, so 0b11 gives row 0 both actions and 0b10 gives row 1 just the
    // second, "L".
    grid.SetActionMasks({0b11, 0b10});
    grid.resize(450, 200);
    grid.show();
    QAccessibleInterface* table = Of(&grid);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    ASSERT_EQ(table->childCount(), 2);
    QAccessibleInterface* row0 = table->child(0);
    QAccessibleInterface* row1 = table->child(1);
    EXPECT_EQ(row0->role(), QAccessible::Row);
    // A row's name joins its cells with a comma; an empty cell adds nothing, so row 1 is "Kunde 1"
    // without a trailing comma.
    EXPECT_EQ(Name(row0), QStringLiteral("Kunde 0, verbunden"));
    EXPECT_EQ(Name(row1), QStringLiteral("Kunde 1"));
    // An action without a hint is named by its fallback text.
    EXPECT_EQ(row0->actionInterface()->actionNames(),
              QStringList({QString::fromUtf8("Zugangsdaten …"), "L"}));
    EXPECT_EQ(row1->actionInterface()->actionNames(), QStringList({"L"}));

    QSignalSpy fired(&grid, &TKvnGrid::OnAction);
    row1->actionInterface()->doAction(QString::fromUtf8("Zugangsdaten …"));  // not allowed in row 1
    EXPECT_EQ(fired.count(), 0);
    row1->actionInterface()->doAction(QStringLiteral("L"));
    ASSERT_EQ(fired.count(), 1);
    // The signal carries the action's index in SetActions, 1 for "L", not its place among the
    // names row 1 offers, where it is 0.
    EXPECT_EQ(fired.at(0).at(0).toInt(), 1);
    // The signal does not name the row, so a handler reads it from ClickedRow(); the action also
    // selects its row, as a click would.
    EXPECT_EQ(grid.ClickedRow(), 1);
    EXPECT_EQ(grid.SelectedIndex(), 1);
    EXPECT_TRUE(row1->state().selected);

    grid.SetRows({{"Kunde 0", "verbunden"}}, {}, {});
    EXPECT_EQ(table->childCount(), 1);
    // The interface for row 1 was obtained before the data shrank and is still held here, as a
    // screen reader might hold it, so it must still be able to answer that it is no longer valid.
    EXPECT_FALSE(row1->isValid()) << "a row that is gone";
}

}  // namespace
