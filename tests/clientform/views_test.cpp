// The connections and customers tabs of a logged-in main window against kvn-devserver's demo world.
#include <gtest/gtest.h>

#include <QLabel>
#include <QRegularExpression>
#include <QTabWidget>

#include "clientform/connections/fakebrowser.h"
#include "clientform/customers/customerdetail.h"
#include "clientform/loggedinform.h"
#include "kvnui/kvnbutton.h"
#include "kvnui/kvntile.h"
#include "support/paintcounter.h"

namespace {

using kvntest::PaintCounter;

using kvntest::Answer;
using namespace kvn;

// Expected text colour of the app cell in the row running 1.11.0 while 1.12.4 is on offer. The
// comparison is exact, so a new shade in the view has to be entered here too.
const QColor kOrangeText{0xA8, 0x5A, 0x06};

// Rows are counted without the header here: row 0 is the first customer, both in Texts() and in
// VisibleTarget(). The tests compare the two with each other, so grid and target list must keep
// the same order.
class ConnectionsTabTest : public kvntest::DemoFormTest {
  protected:
    // The demo's three connected customers, their targets with local ports.
    void WaitForTargets() {
        // The tests build links from the two ports and expect a colour that depends on the newest
        // app version, so a row count of 3 alone would be too early. A failing ASSERT_ does a
        // plain return, which is why this helper returns void and leaves just itself.
        ASSERT_TRUE(TickUntil([&] {
            return Connections().VisibleCount() == 3 && Connections().VisibleTarget(0).lport != 0 &&
                   Connections().VisibleTarget(0).pport != 0 &&
                   form->Areas().ViewContext().newestAppVersion == "1.12.4";
        }));
        form->tmrRefreshTimer();  // the connections view reads the newest app version of the tick before
        ShowPage(Parts(*form).tsConn);
    }
    // Asks the view again on every call. A test can therefore click or tick and call Texts() once
    // more to see the new rows, read as [row][column].
    TKvnMatrix Texts() { return Connections().ShownRows().texts; }
    int Selected() { return Connections().grid->SelectedIndex(); }
    // The grid counts its header as row 0, hence the + 1: Select(1) clicks grid row 2. Column 2
    // keeps the click away from the expander in column 0, which would change the number of rows.
    void Select(int row) {
        QTest::mouseClick(Connections().grid->viewport(), Qt::LeftButton, {},
                          InCell(*Connections().grid, row + 1, 2));
    }
    // Needs a selected row. It goes through the target list and not the cell text, because a child
    // row shows an empty customer cell.
    std::string SelectedCustomer() { return Connections().VisibleTarget(Selected()).customer; }
};

// Berger has two targets, yet a collapsed group takes one row: it shows the first target and
// counts the hidden one as (+1). So four targets give three rows, and the tile counts customers.
TEST_F(ConnectionsTabTest, DemoTunnelsOneGroupPerCustomer) {
    LogIn();
    WaitForTargets();
    EXPECT_EQ(Parts(*form).tiles[0]->Value(), "3");
    // The ports differ from run to run, so the expected texts are put together from the target:
    // lport goes into the local link, pport into the proxy column.
    const TTargetInfo berger = Connections().VisibleTarget(0);
    EXPECT_EQ(Texts()[0][ccCustomer], "Autohaus Berger");
    EXPECT_EQ(Texts()[0][ccTarget], "PBX  (+1)");
    EXPECT_EQ(Texts()[0][ccLocalLink], "http://localhost:" + std::to_string(berger.lport));
    EXPECT_EQ(Texts()[0][ccProxy], "127.0.0.1:" + std::to_string(berger.pport));
    EXPECT_EQ(Texts()[0][ccApp], "1.12.3 · 13r3");
    EXPECT_EQ(Texts()[1][ccKind], "per Anruf");
    EXPECT_EQ(Texts()[1][ccApp], "1.11.0 · 13r2");
    const TKvnColors colors = Connections().ShownRows().colors;
    // Checked with ASSERT because the next line indexes this row; a row without colours has to end
    // the test here.
    ASSERT_EQ(colors[1].size(), size_t{ccCount});
    EXPECT_EQ(colors[1][ccApp], kOrangeText);
    EXPECT_EQ(Texts()[2][ccKind], "Devices-Registrierung");
    // Seeblick has no proxy. LocalLinksGoToTheDefaultBrowser builds on this.
    EXPECT_EQ(Texts()[2][ccProxy], "");
    // Nobody has clicked yet: the first row is selected on its own, and that selection is what
    // enables the three buttons.
    EXPECT_EQ(Selected(), 0);
    EXPECT_TRUE(Connections().btnOpen->isEnabled());
    EXPECT_TRUE(Connections().btnLocal->isEnabled());
    EXPECT_TRUE(Connections().btnDisconnect->isEnabled());
}

// Row counts through the test: 3 collapsed, 4 with Berger expanded, 2 while the search leaves just
// him, 4 after clearing it, 3 once he is collapsed again.
TEST_F(ConnectionsTabTest, ExpandedCustomerStaysExpandedThroughTicksAndSearch) {
    LogIn();
    WaitForTargets();
    TKvnGrid& grid = *Connections().grid;
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, InCell(grid, 1, 0, 5));  // the expander
    ASSERT_EQ(Texts().size(), 4u);
    // The expanded state is kept by customer name, not by row number, so it can survive a rebuilt
    // or filtered list.
    EXPECT_EQ(form->Areas().ViewContext().expandedCustomers, QStringList{"Autohaus Berger"});
    // Once expanded, the first row drops its (+1) and the second target gets a row of its own with
    // an empty customer cell.
    EXPECT_EQ(Texts()[0][ccTarget], "PBX");
    EXPECT_EQ(Texts()[1][ccTarget], "└  Gateway");
    EXPECT_EQ(Texts()[1][ccCustomer], "");
    EXPECT_EQ(grid.RowKind(1), rkChild);
    form->tmrRefreshTimer();
    EXPECT_EQ(Texts().size(), 4u);

    // The search ignores case. The Gateway row has to stay although its customer cell is empty, so
    // the match must use the target's customer and not the visible text.
    Parts(*form).edtSearch->setText("BERGER");
    ASSERT_EQ(Texts().size(), 2u);
    EXPECT_EQ(Connections().VisibleTarget(1).tname, "Gateway");
    EXPECT_EQ(Parts(*form).tiles[0]->Value(), "3");  // the tile counts every customer
    Parts(*form).edtSearch->clear();
    EXPECT_EQ(Texts().size(), 4u);

    // The Left key acts on the selected row, so Berger's first row is selected before the key is
    // sent.
    Select(0);
    QTest::keyClick(grid.viewport(), Qt::Key_Left);  // collapses the selected customer
    EXPECT_EQ(Texts().size(), 3u);
    EXPECT_TRUE(form->Areas().ViewContext().expandedCustomers.isEmpty());
}

// Lange starts at row 1, moves to 2 when sorted ascending and to 0 when descending. A selection
// remembered as a row number would end up on another customer.
TEST_F(ConnectionsTabTest, SelectionFollowsItsRowWhenTheOrderChanges) {
    LogIn();
    WaitForTargets();
    TKvnGrid& grid = *Connections().grid;
    Select(1);
    ASSERT_EQ(SelectedCustomer(), "Praxis Dr. Lange");
    // The header is grid row 0 and does not move when rows are sorted, so one position serves both
    // clicks.
    const QPoint header = InCell(grid, 0, ccCustomer);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, header);  // ascending: Berger, Seeblick, Lange
    EXPECT_EQ(Selected(), 2);
    EXPECT_EQ(SelectedCustomer(), "Praxis Dr. Lange");
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, header);  // descending
    EXPECT_EQ(grid.SortDescending(), true);
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(SelectedCustomer(), "Praxis Dr. Lange");
    // A tick brings in the list again; neither the chosen order nor the selection may fall back to
    // the start.
    form->tmrRefreshTimer();
    EXPECT_EQ(SelectedCustomer(), "Praxis Dr. Lange");
}

TEST_F(ConnectionsTabTest, OpenStartsTheBrowserThroughTheCustomersProxy) {
    kvntest::FakeBrowser browser;
    // The settings carry the fake browser's path, so the browser has to exist before the login
    // that uses them.
    LogIn("[Browser]\nPath=" + browser.Path() + "\n");
    WaitForTargets();
    const TTargetInfo berger = Connections().VisibleTarget(0);
    QTest::mouseClick(Connections().btnOpen, Qt::LeftButton);
    const QStringList arguments = browser.WaitForArguments();
    // Ends the test before arguments[6] is read when the command line is shorter than expected.
    ASSERT_EQ(arguments.size(), 7);
    // One profile directory per customer, named after him with the space turned into an
    // underscore.
    EXPECT_EQ(arguments[0], QString::fromStdString("--user-data-dir=" + appData.path() +
                                                   "/kvn-client/browser/Autohaus_Berger"));
    EXPECT_EQ(arguments[1], "--proxy-server=http://127.0.0.1:" + QString::number(berger.pport));
    // Behind the proxy the browser gets the target's own address, not the localhost link.
    EXPECT_EQ(arguments[6], "http://pbx.berger.demo");
    EXPECT_EQ(form->Areas().ViewContext().openedCustomers, QStringList{"Autohaus Berger"});

    // A double click opens the same way; Lange's target uses his own proxy port and profile.
    browser.Reset();
    const TTargetInfo lange = Connections().VisibleTarget(1);
    // Grid row 2 is target index 1, because of the header. The double click has to act on the row
    // it hits, as Berger is still the selected one up to then.
    QTest::mouseDClick(Connections().grid->viewport(), Qt::LeftButton, {}, InCell(*Connections().grid, 2, 2));
    const QStringList second = browser.WaitForArguments();
    ASSERT_EQ(second.size(), 7);
    // The dot and the space after it become one underscore each, so "Dr. Lange" turns into
    // "Dr__Lange".
    EXPECT_TRUE(second[0].endsWith("/browser/Praxis_Dr__Lange"));
    EXPECT_EQ(second[1], "--proxy-server=http://127.0.0.1:" + QString::number(lange.pport));
    EXPECT_EQ(form->Areas().ViewContext().openedCustomers,
              (QStringList{"Autohaus Berger", "Praxis Dr. Lange"}));
}

TEST_F(ConnectionsTabTest, LocalLinksGoToTheDefaultBrowser) {
    kvntest::FakeBrowser browser;
    LogIn("[Browser]\nPath=" + browser.Path() + "\n");
    WaitForTargets();
    kvntest::UrlCatcher catcher;
    // Row 0 is selected from the start, so the first click needs no Select() and goes to Berger.
    const TTargetInfo berger = Connections().VisibleTarget(0);
    QTest::mouseClick(Connections().btnLocal, Qt::LeftButton);
    Select(2);  // Seeblick offers no proxy: "Im Browser öffnen" falls back to the local link
    const TTargetInfo seeblick = Connections().VisibleTarget(2);
    QTest::mouseClick(Connections().btnOpen, Qt::LeftButton);
    // Comparing the whole list checks both links, their order and that no further address was
    // opened.
    EXPECT_EQ(catcher.urls, (QStringList{"http://localhost:" + QString::number(berger.lport),
                                         "http://localhost:" + QString::number(seeblick.lport)}));
    // Opening through the local link marks a customer as opened just as the proxy way does.
    EXPECT_EQ(form->Areas().ViewContext().openedCustomers,
              (QStringList{"Autohaus Berger", "Hotel Seeblick"}));
}

// The question depends on the kind of connection: a permanent one comes back by itself after
// seconds, one made by call needs a new call. Both texts are collected with "Nein" before "Ja"
// ends the tunnel.
TEST_F(ConnectionsTabTest, DisconnectAsksFirstAndClosesTheTunnel) {
    LogIn();
    WaitForTargets();
    QString caption, dialInQuestion, permQuestion;
    // The answer has to be queued before the click, because the click is what brings up the
    // question.
    modals.Add(Answer("Nein", nullptr, &permQuestion));
    QTest::mouseClick(Connections().btnDisconnect, Qt::LeftButton);
    Select(1);
    modals.Add(Answer("Nein", &caption, &dialInQuestion));
    QTest::mouseClick(Connections().btnDisconnect, Qt::LeftButton);
    EXPECT_EQ(caption, "Verbindung trennen");
    EXPECT_EQ(permQuestion,
              "Verbindung von \"Autohaus Berger\" trennen? Bei Dauerverbindung baut der Kunde sie "
              "nach wenigen Sekunden von selbst wieder auf.");
    EXPECT_EQ(dialInQuestion,
              QString::fromUtf8("Verbindung von \"Praxis Dr. Lange\" trennen? Die per Anruf aktivierte "
                                "Fernwartung endet damit. Für eine neue Verbindung ist ein neuer "
                                "Anruf nötig."));
    form->tmrRefreshTimer();
    EXPECT_EQ(Connections().VisibleCount(), 3u);  // "Nein" sends nothing

    modals.Add(Answer("Ja"));
    // Lange is still selected from Select(1), across the two refusals and the tick, so this "Ja"
    // applies to him.
    QTest::mouseClick(Connections().btnDisconnect, Qt::LeftButton);
    // The row goes when a later state arrives from the server, not with the click itself, hence
    // the ticking.
    ASSERT_TRUE(TickUntil([&] { return Connections().VisibleCount() == 2; }));
    EXPECT_EQ(Texts()[1][ccCustomer], "Hotel Seeblick");
    EXPECT_EQ(Parts(*form).tiles[0]->Value(), "2");
    // The notice gets a wait of its own, since it need not be there yet when the row has gone.
    ASSERT_TRUE(TickUntil([&] { return !modals.notices.isEmpty(); }));
    EXPECT_EQ(modals.notices.front(), "Verbindung zu Praxis Dr. Lange getrennt.");
}

// This list mixes two kinds of rows, paired customers and pairings still waiting for approval. A
// name alone does not identify a row, as a paired customer can also have a new pairing waiting.
class CustomersTabTest : public kvntest::DemoFormTest {
  protected:
    void WaitForCustomers() {
        // Six rows are the demo's five customers plus the waiting pairing of Bäckerei Sommer.
        ASSERT_TRUE(TickUntil([&] { return Customers().VisibleCount() == 6; }));
        ShowPage(Parts(*form).tsDial);
    }
    TKvnMatrix Texts() { return Customers().ShownRows().texts; }
    // Grid row of a customer or pairing, -1 when it is not listed.
    int RowOf(const std::string& name, bool pairing = false) {
        // Row numbers change with ticks, filters and approvals, so tests look a row up right
        // before using it and don't keep the number.
        for (int i = 0; i < Customers().VisibleCount(); ++i) {
            const TDialRow row = Customers().VisibleDialRow(i);
            if (row.Customer.name == name && row.IsPair == pairing) return i;
        }
        return -1;
    }
    void Select(int row) {
        // Stops a name that was not found: -1 + 1 would be grid row 0, and the click would sort by
        // the header instead of selecting.
        ASSERT_GE(row, 0);
        QTest::mouseClick(Customers().grid->viewport(), Qt::LeftButton, {},
                          InCell(*Customers().grid, row + 1, 3));
    }
    // Finds the tab by its page, so the caption does not depend on the order of the tabs.
    QString Caption() {
        return Parts(*form).pcMain->tabText(Parts(*form).pcMain->indexOf(Parts(*form).tsDial));
    }
    QString Detail(int index) { return Customers().pnlDetail->values[static_cast<size_t>(index)]->text(); }
    // Makes the server announce a pairing and returns once the client lists it, so callers can use
    // RowOf() at once. A reply without "ok" counts as a failure and is printed.
    void AddPairing(const std::string& customer, const std::string& code) {
        const nlohmann::json answer =
            server.Control({{"cmd", "pair"}, {"customer", customer}, {"code", code}});
        ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
        ASSERT_TRUE(TickUntil([&] { return RowOf(customer, true) >= 0; }));
    }
};

TEST_F(CustomersTabTest, DemoCustomersWithTheirStateAndTheWaitingPairing) {
    LogIn();
    WaitForCustomers();
    // Pairings come before the customers, so the one that needs a decision is at the top and
    // selected first.
    EXPECT_EQ(RowOf("Bäckerei Sommer", true), 0);
    EXPECT_EQ(Texts()[0][cuState], "wartet auf Freigabe  ·  Prüfcode 482 913");
    EXPECT_EQ(Caption(), "Kunden / Dial In  (1 wartet auf Freigabe)");
    EXPECT_EQ(Parts(*form).tiles[1]->Value(), "1");
    EXPECT_TRUE(Parts(*form).tiles[1]->Pulsing());
    // Berger, Lange, Nordheim and Roth. Seeblick runs no app and the pairing is no customer yet,
    // so neither counts.
    EXPECT_EQ(Parts(*form).tiles[3]->Value(), "4");  // all apps are older than the 1.12.4 on offer
    // The name has to be listed here: a -1 from RowOf() would turn into a huge index through the
    // cast.
    const TKvnStrings lange = Texts()[static_cast<size_t>(RowOf("Praxis Dr. Lange"))];
    // PIN and remaining seconds change from run to run, so just the form is checked: six digits,
    // three spaces, then the seconds in brackets.
    EXPECT_TRUE(QRegularExpression("^\\d{6}   \\(noch \\d+ s\\)$")
                    .match(QString::fromStdString(lange[cuPin]))
                    .hasMatch())
        << lange[cuPin];
    EXPECT_EQ(lange[cuPbxType], "IP411");
    EXPECT_EQ(lange[cuApp], "1.11.0 · 13r2  ·  älter");
    const TKvnStrings seeblick = Texts()[static_cast<size_t>(RowOf("Hotel Seeblick"))];
    EXPECT_EQ(seeblick[cuApp], "ohne App (Devices)");
    EXPECT_EQ(seeblick[cuPbxType], "IPVA");
    EXPECT_EQ(Texts()[static_cast<size_t>(RowOf("Stadtwerke Nordheim"))][cuConnection], "nicht verbunden");

    // The pairing is selected first: approval buttons on, its check code in the detail panel.
    EXPECT_TRUE(Customers().btnDialApprove->isEnabled());
    EXPECT_EQ(Customers().pnlDetail->lblTitle->text(), QString::fromUtf8("Bäckerei Sommer"));
    EXPECT_EQ(Detail(4), QString::fromUtf8("Prüfcode 482 913"));
    // A value the row does not have is shown as a dash and not left empty: the pairing lacks the
    // address, Berger below lacks the check code.
    EXPECT_EQ(Detail(0), QString::fromUtf8("–"));
    // Moving from the pairing to a paired customer must switch off both decision buttons and
    // refill the panel.
    Select(RowOf("Autohaus Berger"));
    EXPECT_FALSE(Customers().btnDialApprove->isEnabled());
    EXPECT_FALSE(Customers().btnDialDeny->isEnabled());
    EXPECT_EQ(Detail(0), "wss://kvn.example.net/kvn");
    EXPECT_EQ(Detail(2), "Dauerverbindung");
    EXPECT_EQ(Detail(3), "ja");
    EXPECT_EQ(Detail(4), QString::fromUtf8("–"));
    EXPECT_EQ(Detail(6), QString::fromUtf8("Websocket ✓ · PBXSignal ✓ · Services ✓ · apps ✓"));
    EXPECT_EQ(Customers().pnlDetail->values[6]->toolTip(), Detail(6));
}

TEST_F(CustomersTabTest, ApprovingAPairingAfterComparingTheCheckCode) {
    LogIn();
    WaitForCustomers();
    // Makes two waiting pairings together with the demo's own, so caption and tile go from 1 to 2.
    AddPairing("Zahnarzt Öztürk", "314159");
    EXPECT_EQ(Caption(), "Kunden / Dial In  (2 wartet auf Freigabe)");
    EXPECT_EQ(Parts(*form).tiles[1]->Value(), "2");
    Select(RowOf("Zahnarzt Öztürk", true));
    QString caption, question;
    modals.Add(Answer("Nein", &caption, &question));
    QTest::mouseClick(Customers().btnDialApprove, Qt::LeftButton);
    EXPECT_EQ(caption, "Kopplung freigeben");
    // The code is sent as 314159 and shown as 314 159, in the same groups as in the list, so that
    // it can be read out and compared on the phone.
    EXPECT_EQ(question,
              QString::fromUtf8("Zeigt die App bei \"Zahnarzt Öztürk\" den Prüfcode  314 159 ?\r\n\r\n"
                                "Nur freigeben, wenn der Code dort genau so steht (am Telefon vorlesen "
                                "lassen). Weicht er ab, sitzt jemand zwischen App und Backend – dann "
                                "ablehnen."));
    EXPECT_GE(RowOf("Zahnarzt Öztürk", true), 0);

    // The refusal left the pairing selected, so the second click needs no new Select().
    modals.Add(Answer("Ja"));
    QTest::mouseClick(Customers().btnDialApprove, Qt::LeftButton);
    // Waits for both halves of the change, the new customer and the vanished pairing, because a
    // name match alone does not tell the two rows apart.
    ASSERT_TRUE(
        TickUntil([&] { return RowOf("Zahnarzt Öztürk") >= 0 && RowOf("Zahnarzt Öztürk", true) < 0; }));
    EXPECT_EQ(Texts()[static_cast<size_t>(RowOf("Zahnarzt Öztürk"))][cuState], "gekoppelt");
    EXPECT_EQ(Caption(), "Kunden / Dial In  (1 wartet auf Freigabe)");
    ASSERT_TRUE(TickUntil([&] { return !modals.notices.isEmpty(); }));
    EXPECT_EQ(modals.notices.front(), QString::fromUtf8("Kopplung mit Zahnarzt Öztürk freigegeben."));
}

// Unlike an approval, this click has no answer queued for it, because denying goes through at
// once.
TEST_F(CustomersTabTest, DenyingNeedsNoQuestion) {
    LogIn();
    WaitForCustomers();
    Select(RowOf("Bäckerei Sommer", true));
    QTest::mouseClick(Customers().btnDialDeny, Qt::LeftButton);
    ASSERT_TRUE(TickUntil([&] { return Customers().VisibleCount() == 5; }));
    // With nothing waiting, the caption loses its bracket altogether instead of showing a 0.
    EXPECT_EQ(Caption(), "Kunden / Dial In");
    EXPECT_FALSE(Parts(*form).tiles[1]->Pulsing());
    EXPECT_EQ(modals.Left(), 0u);
}

TEST_F(CustomersTabTest, DevicesRegistrationAndReplacingPairings) {
    LogIn();
    WaitForCustomers();
    // The SN: prefix makes it a serial number: it is cut off and 0090AB12 is shown ungrouped,
    // whereas a plain 271828 becomes 271 828.
    AddPairing("PBX Keller", "SN:0090AB12");
    // Berger is already paired, so this adds a second row under his name, marked as replacing the
    // existing pairing.
    AddPairing("Autohaus Berger", "271828");
    const TKvnStrings devices = Texts()[static_cast<size_t>(RowOf("PBX Keller", true))];
    EXPECT_EQ(devices[cuState], "wartet auf Freigabe  ·  Seriennummer 0090AB12");
    EXPECT_EQ(devices[cuApp], "ohne App (Devices)");
    EXPECT_EQ(Texts()[static_cast<size_t>(RowOf("Autohaus Berger", true))][cuState],
              "wartet auf Freigabe  ·  Prüfcode 271 828  (ersetzt bestehende Kopplung)");

    QString devicesQuestion, replaceQuestion;
    Select(RowOf("PBX Keller", true));
    modals.Add(Answer("Nein", nullptr, &devicesQuestion));
    QTest::mouseClick(Customers().btnDialApprove, Qt::LeftButton);
    Select(RowOf("Autohaus Berger", true));
    modals.Add(Answer("Nein", nullptr, &replaceQuestion));
    QTest::mouseClick(Customers().btnDialApprove, Qt::LeftButton);
    // Just the parts that differ are compared: the opening for a device without an app, and the
    // warning that is appended when the name is already paired.
    EXPECT_TRUE(
        devicesQuestion.startsWith(QString::fromUtf8("PBX \"PBX Keller\" (Seriennummer 0090AB12) über die "
                                                     "Devices-Registrierung freigeben?\r\n\r\nNur freigeben, "
                                                     "wenn das die PBX des Kunden ist")))
        << devicesQuestion.toStdString();
    EXPECT_TRUE(replaceQuestion.endsWith(
        "\r\n\r\nAchtung: Es gibt schon eine Kopplung mit diesem Namen. Sie wird ersetzt."))
        << replaceQuestion.toStdString();
}

TEST_F(CustomersTabTest, TilesAndSearchFilterTheList) {
    LogIn();
    WaitForCustomers();
    AddPairing("Zahnarzt Öztürk", "314159");
    // The p: prefix tells a pairing from a customer of the same name, so one list comparison
    // checks names, kinds and order.
    const auto names = [&] {
        QStringList list;
        for (int i = 0; i < Customers().VisibleCount(); ++i) {
            const TDialRow row = Customers().VisibleDialRow(i);
            list.push_back(QString::fromStdString((row.IsPair ? "p:" : "") + row.Customer.name));
        }
        return list;
    };
    QTest::mouseClick(Parts(*form).tiles[1], Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(names(),
              (QStringList{QString::fromUtf8("p:Bäckerei Sommer"), QString::fromUtf8("p:Zahnarzt Öztürk")}));
    EXPECT_EQ(Caption(), "Kunden / Dial In  (2 wartet auf Freigabe)");
    // A second tile replaces the filter of the first and does not add to it: the pairings go and
    // the three connected customers appear.
    QTest::mouseClick(Parts(*form).tiles[0], Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(names(), (QStringList{"Autohaus Berger", "Praxis Dr. Lange", "Hotel Seeblick"}));
    // The text is trimmed and compared without case, and it works together with the tile filter.
    Parts(*form).edtSearch->setText("  LANGE ");
    EXPECT_EQ(names(), QStringList{"Praxis Dr. Lange"});
    QTest::mouseClick(Parts(*form).tiles[0], Qt::LeftButton, {},
                      QPoint(100, 20));  // off again: pairings come back
    // The search text is still LANGE. It narrows the customers to one but leaves both pairings in
    // the list, so a waiting approval cannot be hidden by a search.
    EXPECT_EQ(names(), (QStringList{QString::fromUtf8("p:Bäckerei Sommer"),
                                    QString::fromUtf8("p:Zahnarzt Öztürk"), "Praxis Dr. Lange"}));
    QTest::mouseClick(Parts(*form).tiles[3], Qt::LeftButton, {}, QPoint(100, 20));
    Parts(*form).edtSearch->clear();
    // Four of the five customers, matching the number on the tile; Seeblick has no app that could
    // be older.
    EXPECT_EQ(names(), (QStringList{"Autohaus Berger", "Praxis Dr. Lange", "Stadtwerke Nordheim",
                                    "Kanzlei Roth & Partner"}));
}

TEST_F(CustomersTabTest, DialInCustomerShowsNumberAndCountingDownPin) {
    LogIn();
    WaitForCustomers();
    // Gives -1 when the cell shows no remaining time, which callers must keep apart from a small
    // number of seconds.
    const auto pinSeconds = [&] {
        const std::string pin = Texts()[static_cast<size_t>(RowOf("Kanzlei Roth & Partner"))][cuPin];
        const QRegularExpressionMatch m =
            QRegularExpression("\\(noch (\\d+) s\\)").match(QString::fromStdString(pin));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const int first = pinSeconds();
    ASSERT_GT(first, 0);
    // Starting from 40, for example, 39 ends the wait. Without the > 0, the -1 of a missing PIN
    // would pass as a lower number too.
    ASSERT_TRUE(TickUntil([&] { return pinSeconds() > 0 && pinSeconds() < first; }, 6000));

    // Read right before the double click, because the expected text contains the PIN and the
    // seconds left at that moment.
    const TTechCustomer roth = Customers().VisibleDialRow(RowOf("Kanzlei Roth & Partner")).Customer;
    QString caption, text;
    modals.Add(Answer("OK", &caption, &text));
    // Roth is not connected, so there is no target to open; the double click shows what is needed
    // to call him instead.
    QTest::mouseDClick(Customers().grid->viewport(), Qt::LeftButton, {},
                       InCell(*Customers().grid, RowOf("Kanzlei Roth & Partner") + 1, 3));
    EXPECT_EQ(caption, "Kanzlei Roth & Partner");
    EXPECT_EQ(
        text,
        QString::fromUtf8("Zum Verbindungsaufbau wähle die Rufnummer des Kunden mit einem geeigneten "
                          "Telefon und gib bei Connect die Einmal-PIN ein.\r\n\r\nRufnummer:      +49 221 "
                          "3387700\r\nEinmal-PIN:      ") +
            QString::fromStdString(roth.otp + "   (noch " + std::to_string(roth.otpLeft) + " s)"));
}

TEST_F(CustomersTabTest, DoubleClickOnAConnectedCustomerOpensItsTarget) {
    kvntest::FakeBrowser browser;
    LogIn("[Browser]\nPath=" + browser.Path() + "\n");
    WaitForCustomers();
    // The customer list can be complete before the targets are there, and the double click needs
    // Berger's target.
    ASSERT_TRUE(TickUntil([&] { return Connections().VisibleCount() == 3; }));
    QTest::mouseDClick(Customers().grid->viewport(), Qt::LeftButton, {},
                       InCell(*Customers().grid, RowOf("Autohaus Berger") + 1, 3));
    // The double click changes the page, expands the customer and selects his first target, PBX
    // and not Gateway, before the browser gets that target's address.
    EXPECT_EQ(Parts(*form).pcMain->currentWidget(), Parts(*form).tsConn);
    EXPECT_EQ(form->Areas().ViewContext().expandedCustomers, QStringList{"Autohaus Berger"});
    TTargetInfo selected;
    ASSERT_TRUE(Connections().GetSelectedTarget(selected));
    EXPECT_EQ(selected.customer, "Autohaus Berger");
    EXPECT_EQ(selected.tname, "PBX");
    const QStringList arguments = browser.WaitForArguments();
    ASSERT_EQ(arguments.size(), 7);
    EXPECT_EQ(arguments[6], "http://pbx.berger.demo");
}

TEST_F(CustomersTabTest, DeleteIconAsksAndRemovesTheCustomer) {
    LogIn();
    WaitForCustomers();
    const int row = RowOf("Stadtwerke Nordheim");
    TKvnGrid& grid = *Customers().grid;
    const QRect actions = grid.CellRect(row + 1, cuActions);
    QString caption, question;
    modals.Add(Answer("Ja", &caption, &question));
    // The icons are painted in one cell and are no widgets, so the position is worked out: action
    // 0 is hit 20 px from the cell's left edge, action 1 at 6 + 32 + 14 = 52 px. It has to follow
    // the grid when the icon spacing changes.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      QPoint(actions.left() + 6 + 32 * acDelete + 14, actions.center().y()));
    EXPECT_EQ(caption, QString::fromUtf8("Kunde löschen"));
    EXPECT_EQ(question,
              QString::fromUtf8("Kopplung mit \"Stadtwerke Nordheim\" löschen? Der Kunde kann sich danach "
                                "nicht mehr verbinden, bis er neu gekoppelt wird. Eine laufende Verbindung "
                                "wird getrennt."));
    // The row goes once the server's new state arrives, which leaves five of the six.
    ASSERT_TRUE(TickUntil([&] { return RowOf("Stadtwerke Nordheim") < 0; }));
    EXPECT_EQ(Customers().VisibleCount(), 5u);
}

TEST_F(CustomersTabTest, AnUnchangedStateRepaintsNothing) {
    LogIn();
    WaitForCustomers();
    // One state object is used for all rebuilds, so no difference in the data can excuse a
    // repaint.
    const TViewStatePtr state = TakeViewState(form->Client());
    // Qt sends no paint events to hidden widgets, so each page is shown in turn; otherwise its
    // zero would prove nothing.
    for (QWidget* page : {Parts(*form).tsConn, Parts(*form).tsDial}) {
        ShowPage(page);
        // Brings both views to this state first. The wait then lets the paints from showing the
        // page and from this rebuild run out before the counters exist.
        Connections().Rebuild(state);
        Customers().Rebuild(state);
        QTest::qWait(50);
        PaintCounter connections(Connections().grid->viewport()), customers(Customers().grid->viewport()),
            detail(Customers().pnlDetail);
        Connections().Rebuild(state);
        Customers().Rebuild(state);
        // Updates are painted later by the event loop, so without this wait a needless repaint
        // would go uncounted.
        QTest::qWait(50);
        EXPECT_EQ(connections.paints + customers.paints + detail.paints, 0);
    }
}

}  // namespace
