// The customer log viewer, its export and the retention against kvn-devserver: real events appear
// with their kinds, the filters, a late answer to an older request is dropped, deleted customers
// are offered, the CSV file reads back with Python's csv module, and an older server says so.
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <algorithm>
#include <functional>

#include "clientform/customers/customerlist.h"
#include "clientform/customers/customerlog.h"
#include "clientform/customers/customerlogdialog.h"
#include "clientform/loggedinform.h"
#include "clientform/server/serverview.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/kvnbutton.h"
#include "platform/socket.h"

namespace {

using kvn::TCustomerLogDialog;
using kvn::TLogCells;
using kvntest::Answer;
using kvntest::ClickButton;
using nlohmann::json;

// Upper limit for a single wait. The waits end as soon as their condition holds, so a high value
// costs time only when a test fails.
constexpr int kWaitMs = 10000;

class CustomerLogTest : public kvntest::DemoFormTest {
  protected:
    using Steps = std::function<void(TCustomerLogDialog&)>;

    // Opens the viewer for the customer, runs steps on it once it is on screen, then closes it.
    // Windows the steps open take their answers from OnNextModal (the script waits for this one).
    void InViewer(const std::string& name, const std::string& cid, const Steps& steps) {
        bool ran = false;
        modals.Add([&](QWidget* w) {
            auto* dialog = qobject_cast<TCustomerLogDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            steps(*dialog);
            ran = true;
            dialog->reject();
        });
        form->Areas().CustomerLog().CustomerLogDialog(name, cid);
        // Fails when no viewer came up, in which case none of the checks in steps would have run.
        EXPECT_TRUE(ran);
    }
    // Waits until the answer to the latest request is shown.
    static bool Loaded(TCustomerLogDialog& d) {
        // qWaitFor keeps the event loop running, which the dialog needs to take in its answer.
        return QTest::qWaitFor(
            [&] { return d.Phase() == TCustomerLogDialog::phIdle && d.lblStatus->text() != "lädt …"; },
            kWaitMs);
    }
    // "Art: Ereignis" of the shown rows.
    static std::vector<std::string> Lines(const TCustomerLogDialog& d) {
        std::vector<std::string> lines;
        // The cells are in the order time, kind, technician, event, customer name, so 1 and 3 are
        // the kind and the event.
        for (const TLogCells& row : d.ShownRows()) lines.push_back(row[1] + ": " + row[3]);
        return lines;
    }
    // Writes an entry straight into the server's log, past the client, so that a test can choose
    // its time, kind and technician. A reply without "ok" counts as a failure.
    void Add(const std::string& customer, int64_t ts, const std::string& kind, const std::string& user,
             const std::string& text) {
        EXPECT_TRUE(server
                        .Control({{"cmd", "custlog-add"},
                                  {"customer", customer},
                                  {"ts", ts},
                                  {"kind", kind},
                                  {"user", user},
                                  {"text", text}})
                        .value("ok", false));
    }
    // The log's stamps are milliseconds since 1970 in UTC, so the entries are placed relative to
    // this.
    static int64_t NowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

TEST_F(CustomerLogTest, TunnelPairingAndRenameAppearWithTheirKinds) {
    LogIn();
    // The local port is 0 until the tunnel is ready, and connecting before that would fail.
    ASSERT_TRUE(TickUntil([&] {
        return Connections().VisibleCount() == 3 && Connections().VisibleTarget(0).lport != 0 &&
               Customers().VisibleCount() == 6;
    }));
    // A page fetched through the local port of Autohaus Berger's PBX.
    const kvn::TSocket socket = kvn::CreateTcpSocket();
    ASSERT_TRUE(kvn::ConnectIPv4(socket, "127.0.0.1", Connections().VisibleTarget(0).lport));
    // Keeps the read loop below from blocking for good if the tunnel delivers nothing.
    kvn::SetRecvTimeout(socket, kWaitMs);
    // "Connection: close" makes the other side end the connection after the page, and this end is
    // what stops the read loop.
    const std::string request = "GET / HTTP/1.1\r\nHost: pbx\r\nConnection: close\r\n\r\n";
    ASSERT_TRUE(kvn::SendAll(socket, request.data(), request.size()));
    std::string page;
    char buffer[4096];
    for (int64_t n; (n = kvn::RecvSome(socket, buffer, sizeof buffer)) > 0;)
        page.append(buffer, static_cast<size_t>(n));
    // Closing our side ends the tunnel connection, which produces the "Verbindung beendet" entry
    // expected further down.
    kvn::CloseSocket(socket);
    EXPECT_NE(page.find("Autohaus Berger"), std::string::npos) << page;
    // The waiting pairing approved, the customer renamed.
    const kvn::TPairInfoArray pairs = form->Client().GetPairs();
    // Stops here if no pairing is waiting, since pairs[0] is used next.
    ASSERT_EQ(pairs.size(), 1u);
    form->Client().ApprovePairing(pairs[0].tid);
    form->Client().RenameCustomer("Autohaus Berger", "Autohaus Berger / Söhne");
    ASSERT_TRUE(TickUntil([&] {
        // One local copy of the list supplies both begin and end, so the two iterators belong to
        // the same container.
        const auto customers = form->Client().GetCustomers();
        return std::any_of(customers.begin(), customers.end(),
                           [](const kvn::TTechCustomer& c) { return c.name == "Autohaus Berger / Söhne"; }) &&
               std::any_of(customers.begin(), customers.end(),
                           [](const kvn::TTechCustomer& c) { return c.name == "Bäckerei Sommer"; });
    }));

    // Opened from the customer's "Protokoll" action in the customers list.
    ShowPage(Parts(*form).tsDial);
    // Called directly, so that the visible list takes over the new name without waiting for the
    // timer.
    form->tmrRefreshTimer();
    // The row is looked up by name because its position in the list is not fixed here. It stays -1
    // when the name is missing, and the test then ends before the click.
    int row = -1;
    for (int i = 0; i < Customers().VisibleCount(); ++i)
        if (Customers().VisibleDialRow(i).Customer.name == "Autohaus Berger / Söhne") row = i;
    ASSERT_GE(row, 0);
    bool shown = false;
    // Queued before the click, because the click does not return until the viewer is closed.
    modals.Add([&](QWidget* w) {
        auto* d = qobject_cast<TCustomerLogDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->cbCustomer->currentText(), "Autohaus Berger / Söhne");
        // The end of the connection is logged once the server's side of the tunnel has ended.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // With fewer than three rows the log is requested again through btnShow, and
                // returning false lets qWaitFor try once more. A single load could come before the
                // end of the connection is logged.
                if (Loaded(*d) && d->ShownRows().size() >= 3) return true;
                d->btnShow->click();
                return false;
            },
            kWaitMs));
        // Newest first: the rename came after the page was fetched, so it stands above both tunnel
        // entries.
        EXPECT_EQ(Lines(*d), (std::vector<std::string>{"Änderung: Name geändert: Autohaus Berger → Autohaus "
                                                       "Berger / Söhne",
                                                       "Verbindung: Verbindung beendet (Dauer 0:00:00)",
                                                       "Verbindung: Ziel PBX geöffnet"}));
        EXPECT_EQ(d->ShownRows()[0][2], "anna");
        EXPECT_EQ(d->ShownRows()[0][4], "Autohaus Berger / Söhne");
        EXPECT_EQ(d->lblStatus->text(), "3 Einträge, neueste zuerst   ·   aufbewahrt werden 90 Tage");
        // The approved pairing in the log of the new customer.
        d->cbCustomer->setCurrentIndex(d->cbCustomer->findText("Bäckerei Sommer"));
        EXPECT_TRUE(Loaded(*d));
        EXPECT_EQ(Lines(*d), std::vector<std::string>{"Änderung: Gekoppelt (Prüfcode 482913)"});
        shown = true;
        d->reject();
    });
    // Grid row 0 is the header, hence row + 1.
    const QRect actions = Customers().grid->CellRect(row + 1, kvn::cuActions);
    // The action is hit by its position: each one takes 32 pixels, so an index of 2 would be
    // clicked at left + 6 + 64 + 14, 84 pixels into the cell. If the cell is drawn differently,
    // these numbers have to follow.
    QTest::mouseClick(Customers().grid->viewport(), Qt::LeftButton, {},
                      QPoint(actions.left() + 6 + 32 * kvn::acCustomerLog + 14, actions.center().y()));
    // Without this, a click that misses the action would leave the checks in the script unrun and
    // the test would pass.
    EXPECT_TRUE(shown);
}

TEST_F(CustomerLogTest, FiltersDatesAndKindsChooseWhatTheServerSends) {
    LogIn();
    // The entries are 60 minutes, 50 minutes and 40 days old. The last one lies outside the 30
    // days of a month, so it tells the range buttons apart.
    const int64_t now = NowMs();
    Add("Hotel Seeblick", now - 3600000, "verbindung", "anna", "Ziel PBX geöffnet");
    Add("Hotel Seeblick", now - 3000000, "zugriff", "Jörg", "Zugangsdaten angesehen");
    Add("Hotel Seeblick", now - 40LL * 86400000, "aenderung", "chef", "vor 40 Tagen");
    // The viewer first loads with its own preset range, which already leaves out the entry that is
    // 40 days old.
    InViewer("Hotel Seeblick", "K-1004", [&](TCustomerLogDialog& d) {
        ASSERT_TRUE(Loaded(d));
        EXPECT_EQ(d.edtFromTime->text(), "00:00");
        EXPECT_EQ(d.edtToTime->text(), "23:59");
        EXPECT_EQ(Lines(d), (std::vector<std::string>{"Zugriff: Zugangsdaten angesehen",
                                                      "Verbindung: Ziel PBX geöffnet"}));
        EXPECT_EQ(d.grid->Rows().size(), 2u);
        struct Step {
            std::function<void()> act;
            std::vector<std::string> lines;
        };
        // The steps build on each other: the full range stays chosen when the first kind is
        // switched off, and both still hold for the search. Range buttons and kinds load at once,
        // while the search text waits for btnShow. "  jörg " finds the technician "Jörg", so outer
        // spaces and case do not matter.
        const Step steps[] = {
            {[&] { d.btnRange[2]->click(); },
             {"Zugriff: Zugangsdaten angesehen", "Verbindung: Ziel PBX geöffnet"}},
            {[&] { d.btnRange[3]->click(); },
             {"Zugriff: Zugangsdaten angesehen", "Verbindung: Ziel PBX geöffnet", "Änderung: vor 40 Tagen"}},
            {[&] { d.chkKind[0]->click(); }, {"Zugriff: Zugangsdaten angesehen", "Änderung: vor 40 Tagen"}},
            {[&] {
                 d.edtSearch->setText("  jörg ");
                 d.btnShow->click();
             },
             {"Zugriff: Zugangsdaten angesehen"}},
        };
        for (const Step& s : steps) {
            s.act();
            // Each step must have its answer before the next one acts, or the rows compared could
            // be those of the step before.
            ASSERT_TRUE(Loaded(d));
            EXPECT_EQ(Lines(d), s.lines);
        }

        // No kind: the grid empties and nothing goes out.
        d.chkKind[1]->click();
        ASSERT_TRUE(Loaded(d));
        // Read after the last load has finished, so that any later request would show as a higher
        // number.
        const int32_t req = d.RequestNumber();
        d.chkKind[2]->click();
        EXPECT_EQ(d.lblStatus->text(), "Keine Art gewählt.");
        EXPECT_TRUE(d.ShownRows().empty());
        EXPECT_EQ(d.grid->RowCount(), 0);
        EXPECT_EQ(d.RequestNumber(), req);
        // A date that does not parse: red status, nothing sent.
        d.edtFromDate->setText("31.02.2026");
        d.chkKind[2]->click();
        EXPECT_EQ(d.lblStatus->text(), "Bitte Datum als TT.MM.JJJJ und Uhrzeit als hh:mm angeben.");
        EXPECT_EQ(d.lblStatus->palette().color(QPalette::WindowText), QColor(0xFF, 0x00, 0x00));
        EXPECT_EQ(d.RequestNumber(), req);

        // A date from the calendar goes into the edit and loads.
        d.edtSearch->clear();
        // Queued before btnFromCal is clicked, because the click returns only when the calendar is
        // closed.
        kvntest::OnNextModal([](QWidget* w) {
            EXPECT_EQ(w->windowTitle(), "Datum wählen");
            EXPECT_EQ(w->size(), QSize(260, 236));
            auto* calendar = w->findChild<QCalendarWidget*>();
            ASSERT_NE(calendar, nullptr);
            EXPECT_EQ(calendar->selectedDate(), QDate::currentDate());  // the edit's date did not parse
            calendar->setSelectedDate(QDate(2026, 1, 2));
            ClickButton(w, "Übernehmen");
        });
        d.btnFromCal->click();
        EXPECT_EQ(d.edtFromDate->text(), "02.01.2026");
        ASSERT_TRUE(Loaded(d));
        // Exactly one request: the two refused attempts before used up no number.
        EXPECT_EQ(d.RequestNumber(), req + 1);
        // Only the third kind is still switched on, which is why the two newer entries are missing
        // although the range covers them.
        EXPECT_EQ(Lines(d), std::vector<std::string>{"Änderung: vor 40 Tagen"});
        // A successful load also takes the red of the earlier error back to grey.
        EXPECT_EQ(d.lblStatus->palette().color(QPalette::WindowText), QColor(0x70, 0x70, 0x70));
    });
}

TEST_F(CustomerLogTest, AnOlderAnswerArrivingLateIsDropped) {
    LogIn();
    // The viewer's customer list is the state's: Autohaus Berger must be in it to be chosen.
    ASSERT_TRUE(TickUntil([&] {
        const auto customers = form->Client().GetCustomers();
        return std::any_of(customers.begin(), customers.end(),
                           [](const auto& c) { return c.name == "Autohaus Berger" && !c.cid.empty(); });
    }));
    const int64_t now = NowMs();
    // Both entries have the same age and kind and differ only in customer and text, so the row
    // shown tells which answer was used.
    Add("Hotel Seeblick", now - 60000, "zugriff", "anna", "Seeblick");
    Add("Autohaus Berger", now - 60000, "zugriff", "anna", "Berger");
    server.Control({{"cmd", "custlog-delay"}, {"ms", 1500}});  // the first load's answer comes late
    InViewer("Hotel Seeblick", "K-1004", [&](TCustomerLogDialog& d) {
        // Waits only until the first request is out. Waiting for Loaded would let its answer in,
        // and nothing would be left to arrive late.
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.RequestNumber() == 1; }, kWaitMs));
        std::string raw;
        int32_t before = 0;
        // The count is taken while the first answer is still held back, so both answers fall after
        // it.
        form->Client().GetCustlog(raw, before);
        // Changes the customer while request 1 is still open, which sends request 2.
        d.cbCustomer->setCurrentIndex(d.cbCustomer->findText("Autohaus Berger"));
        EXPECT_EQ(d.RequestNumber(), 2);
        ASSERT_TRUE(Loaded(d));
        // Both answers came, in order; only the second is shown.
        int32_t after = 0;
        form->Client().GetCustlog(raw, after);
        // Shows that the late answer did arrive and was dropped. With a count of only one more,
        // the row check below would prove nothing about late answers.
        EXPECT_EQ(after, before + 2);
        EXPECT_EQ(Lines(d), std::vector<std::string>{"Zugriff: Berger"});
    });
}

TEST_F(CustomerLogTest, DeletedCustomersAreOfferedWithTheirEntries) {
    LogIn();
    form->Client().DeleteCustomer("Praxis Dr. Lange");
    // The deletion goes through the server, so the test waits until the client's own list has lost
    // the customer.
    ASSERT_TRUE(TickUntil([&] {
        const auto customers = form->Client().GetCustomers();
        return customers.size() == 4 && std::none_of(customers.begin(), customers.end(), [](const auto& c) {
                   return c.name == "Praxis Dr. Lange";
               });
    }));
    InViewer("Hotel Seeblick", "K-1004", [&](TCustomerLogDialog& d) {
        ASSERT_TRUE(Loaded(d));
        const int deleted = d.cbCustomer->findText("Praxis Dr. Lange  (gelöscht)");
        // Deleted customers come after the existing ones. findText gives -1 for a missing text,
        // and the test then stops here before that value is used as an index.
        ASSERT_EQ(deleted, d.cbCustomer->count() - 1);
        // Keys() runs parallel to the entries of the combo box, so the same index gives the
        // customer's key.
        EXPECT_EQ(d.Keys()[static_cast<size_t>(deleted)], "K-1002");
        d.cbCustomer->setCurrentIndex(deleted);
        ASSERT_TRUE(Loaded(d));
        // The deletion is itself an entry, stored under the key of the deleted customer.
        EXPECT_EQ(Lines(d), std::vector<std::string>{"Änderung: Kopplung gelöscht"});
        // The row carries the plain name; "(gelöscht)" belongs only to the text in the combo box.
        EXPECT_EQ(d.ShownRows()[0][4], "Praxis Dr. Lange");
    });
    // A key the list lacks is added with the given text.
    InViewer("Irgendwer", "K-4711", [&](TCustomerLogDialog& d) {
        ASSERT_TRUE(Loaded(d));
        EXPECT_EQ(d.cbCustomer->currentText(), "Irgendwer");
        EXPECT_EQ(d.Keys()[static_cast<size_t>(d.cbCustomer->currentIndex())], "K-4711");
        EXPECT_EQ(d.grid->RowCount(), 0);
        EXPECT_EQ(d.grid->EmptyText(), "Keine Einträge im gewählten Zeitraum.");
    });
}

TEST_F(CustomerLogTest, TheExportReadsBackWithPythonsCsvModule) {
    LogIn();
    const int64_t now = NowMs();
    // Quotes, semicolons and characters outside ASCII are what a careless CSV file would break on.
    Add("Autohaus Berger", now - 120000, "aenderung", "Jörg \"JJ\" Meier", "Name geändert: \"A;B\" → Ä;Ö");
    Add("Autohaus Berger", now - 60000, "zugriff", "anna", "Zugangsdaten angesehen");
    kvntest::TempDir target;
    const std::string path = target.File("protokoll.csv");
    QString caption, filter, proposed;
    // Takes the place of the file dialog: it records what would have been asked and answers with a
    // path in the temporary directory.
    form->SavePathAsker = [&](const QString& c, const QString& f, const QString& p) {
        caption = c;
        filter = f;
        proposed = p;
        return QString::fromStdString(path);
    };
    // Copied out of the dialog, because the comparison runs after the viewer has closed.
    std::vector<TLogCells> shown;
    InViewer("Autohaus Berger", "K-1001", [&](TCustomerLogDialog& d) {
        ASSERT_TRUE(Loaded(d));
        shown = d.ShownRows();
        d.btnExport->click();
        EXPECT_EQ(d.lblStatus->text().toStdString(), "2 Einträge exportiert nach " + path);
    });
    EXPECT_EQ(caption, "Kundenprotokoll exportieren");
    EXPECT_EQ(filter, "CSV-Datei (*.csv)|*.csv");
    EXPECT_EQ(proposed.toStdString(), "Protokoll_Autohaus_Berger_" +
                                          QDate::currentDate().toString("yyyy-MM-dd").toStdString() + ".csv");
    ASSERT_EQ(shown.size(), 2u);

    QProcess python;
    // An independent reader checks the format. "utf-8-sig" removes the byte order mark, which
    // would otherwise stick to "Zeitpunkt", and newline='' leaves the line ends to the csv module.
    python.start("python3", {"-c",
                             "import csv, json, sys\n"
                             "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                             "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n",
                             QString::fromStdString(path)});
    // Also fails when python3 cannot be started, so the test needs it on the path.
    ASSERT_TRUE(python.waitForFinished(kWaitMs));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const json read = json::parse(python.readAllStandardOutput().toStdString());
    // json::array keeps the outer list an array that holds one row, the header.
    json expected = json::array({{"Zeitpunkt", "Art", "Techniker", "Ereignis", "Kundenname"}});
    for (const TLogCells& row : shown) expected.push_back(row);
    EXPECT_EQ(read, expected);
    // Row 0 is the header and row 1 the newer entry, so the older one with the quotes is row 2.
    EXPECT_EQ(read[2][2], "Jörg \"JJ\" Meier");
    EXPECT_EQ(read[2][3], "Name geändert: \"A;B\" → Ä;Ö");
    // The mark is three bytes long and "Ze" adds two. It is checked on the raw file because
    // "utf-8-sig" also accepts a file without it.
    EXPECT_EQ(target.Read("protokoll.csv").substr(0, 5), "\xEF\xBB\xBFZe");
}

TEST_F(CustomerLogTest, NothingToExportIsSaid) {
    LogIn();
    bool asked = false;
    // Must not be called: the viewer looks for rows before it asks for a path.
    form->SavePathAsker = [&](const QString&, const QString&, const QString&) {
        asked = true;
        return QString();
    };
    QString caption, text;
    InViewer("Hotel Seeblick", "K-1004", [&](TCustomerLogDialog& d) {
        ASSERT_TRUE(Loaded(d));
        // Queued inside the steps, since the message appears while the viewer is still open.
        kvntest::OnNextModal(Answer("OK", &caption, &text));
        d.btnExport->click();
    });
    EXPECT_EQ(caption, "Kundenprotokoll");
    EXPECT_EQ(text, "Keine Einträge zum Exportieren.");
    EXPECT_FALSE(asked);
}

TEST_F(CustomerLogTest, RetentionFromTheServerTab) {
    LogIn();
    ShowPage(Parts(*form).tsServer);
    // The setting comes from the server, so the test waits until the client knows it before the
    // prompt is opened.
    ASSERT_TRUE(TickUntil([&] { return form->Client().GetCustlogDays() == 90; }));
    const auto& row = form->Areas().ServerView().Row(kvn::TServerView::arCustomerLog);
    ASSERT_EQ(row.buttons.size(), 1u);
    struct Case {
        QString typed;
        bool sent;
    };
    // The refused inputs come first and leave the 90 days in place. Then 3650 is stored and has to
    // appear in the prompt of the last case, which sets 0.
    const Case cases[] = {{"3651", false}, {"-1", false}, {"zehn", false}, {" 3650 ", true}, {"0", true}};
    for (const Case& c : cases) {
        QString shownValue, warning;
        modals.Add([&](QWidget* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Aufbewahrung des Kundenprotokolls");
            auto* edit = dialog->findChild<QLineEdit*>();
            // Read before it is overwritten, to check that the prompt offers the value now in
            // force.
            shownValue = edit->text();
            edit->setText(c.typed);
            ClickButton(dialog, "OK");
        });
        // Refused input brings up a second window, so its answer is queued behind the prompt's.
        // For accepted input none is queued, as no window would use it up.
        if (!c.sent) modals.Add(Answer("OK", nullptr, &warning));
        const int before = server.Server().Settings().Get().custlogDays;
        // Returns only after the prompt and a possible warning are closed, which is why the
        // scripts may refer to the locals of this pass.
        QTest::mouseClick(row.buttons[0], Qt::LeftButton);
        EXPECT_EQ(shownValue, QString::number(before));
        if (c.sent) {
            const int wanted = c.typed.trimmed().toInt();
            // Waits on the client's value, so the new setting must have gone to the server and
            // come back.
            EXPECT_TRUE(TickUntil([&] { return form->Client().GetCustlogDays() == wanted; }))
                << c.typed.toStdString();
        } else {
            EXPECT_EQ(warning, "Bitte eine Zahl von 0 bis 3650 eingeben.");
            // Read from the server's own settings, which shows that the refused input never
            // reached them.
            EXPECT_EQ(server.Server().Settings().Get().custlogDays, before);
        }
    }
}

class OldServerCustomerLogTest : public kvntest::DemoFormTest {
  protected:
    // The version lies just below the 2.2.0 named in the messages, so the client has to treat the
    // log as not available.
    OldServerCustomerLogTest() : DemoFormTest([](kvn::dev::TDevOptions& o) { o.emulateVersion = "2.1.0"; }) {}
};

TEST_F(OldServerCustomerLogTest, TheViewerAndTheRetentionSayTheServerIsTooOld) {
    LogIn();
    form->tmrRefreshTimer();
    // Both ways in are tried, as their texts differ: the viewer also asks for the server to be
    // updated, while the retention only names the version.
    const std::pair<std::function<void()>, QString> cases[] = {
        {[&] { form->Areas().CustomerLog().CustomerLogRetention(); },
         "Das Kundenprotokoll gibt es ab KVN-Server 2.2.0."},
        {[&] { form->Areas().CustomerLog().CustomerLogDialog("Autohaus Berger", ""); },
         "Das Kundenprotokoll gibt es ab KVN-Server 2.2.0. Bitte den Server aktualisieren."},
    };
    for (const auto& [open, expected] : cases) {
        QString caption, text;
        // Only a message box is answered here. It has to come up in place of the viewer or the
        // prompt, with its texts kept for the checks below.
        modals.Add(Answer("OK", &caption, &text));
        open();
        EXPECT_EQ(caption, "Kundenprotokoll");
        EXPECT_EQ(text, expected);
    }
}

}  // namespace
