// The server tab against kvn-devserver: its rows and load panel, the language, display-name and
// address dialogs (also as seen by a second client), and the reverse proxy dialogs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "clientform/loggedinform.h"
#include "clientform/server/historygraph.h"
#include "clientform/server/proxydialog.h"
#include "clientform/server/proxystatusdialog.h"
#include "clientform/server/serversettings.h"
#include "clientform/server/serverview.h"
#include "kvnui/kvnbutton.h"
#include "support/selfsigned.h"

namespace {

using kvn::TServerView;
using kvntest::Answer;
using kvntest::ClickButton;
using kvntest::ModalScript;

// Picks the radio button with the text and presses OK.
ModalScript::Step Choose(const QString& item) {
    // The step runs later, when the dialog is open and the argument of this function is gone, so
    // the text has to be captured by copy.
    return [=](QWidget* dialog) {
        for (QRadioButton* radio : dialog->findChildren<QRadioButton*>())
            if (radio->text() == item) radio->setChecked(true);
        ClickButton(dialog, "OK");
    };
}

// Fills the one edit of an input dialog and presses OK.
ModalScript::Step Enter(const QString& value) {
    return [=](QWidget* dialog) {
        dialog->findChild<QLineEdit*>()->setText(value);
        ClickButton(dialog, "OK");
    };
}

// Logs in as the demo user and opens the server tab before each test. Rows and lines are read from
// the real labels, and clicks go to the real buttons, so the tests see what a user sees.
class ServerViewTest : public kvntest::DemoFormTest {
  protected:
    ServerViewTest() = default;
    // Lets a derived fixture change the options of the test server, which have to be known before
    // it starts.
    explicit ServerViewTest(const kvntest::TestDevServer::TAdjust& adjust) : DemoFormTest(adjust) {}
    void SetUp() override {
        DemoFormTest::SetUp();
        LogIn();
        ShowPage(Parts(*form).tsServer);
        // The rows are filled when the server's state arrives, not when the page is shown. The
        // policy row serves as the sign for that; without the wait the tests would read labels
        // that are still empty.
        ASSERT_TRUE(TickUntil([this] { return Line(TServerView::arPolicy, 1).starts_with("Passwort: "); }));
    }
    TServerView& View() { return form->Areas().ServerView(); }
    // Lines are counted from 1 here, as first and second line, while the labels are stored from 0.
    std::string Line(int row, int line) {
        return View().Row(row).lines[static_cast<size_t>(line - 1)]->text().toStdString();
    }
    QColor LineColor(int row, int line) {
        return View().Row(row).lines[static_cast<size_t>(line - 1)]->palette().color(QPalette::WindowText);
    }
    // Unlike the lines, buttons are counted from 0. Where a click opens a modal dialog, it returns
    // only after that dialog is closed, so the scripted answers have to be added first.
    void Click(int row, int button) {
        QTest::mouseClick(View().Row(row).buttons[static_cast<size_t>(button)], Qt::LeftButton);
    }
    bool LineBecomes(int row, int line, const std::string& text) {
        return TickUntil([&] { return Line(row, line) == text; });
    }
    // Read from disk on each call, so a check sees what has really been written and not what the
    // form holds in memory.
    std::string Ini() { return dir.Read("kvnclient.ini"); }
    // The program's end asks the application's event loop to quit; a test process goes on, so the
    // request is taken here (else every later dialog of the process would return at once).
    static void TakeQuitRequest() {
        // The timer makes sure that exec() returns even if no quit request is pending; otherwise
        // the test would hang here.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    }
};

TEST_F(ServerViewTest, RowsShowTheServerAsTheStateDescribesIt) {
    EXPECT_EQ(Parts(*form).pcMain->tabText(Parts(*form).pcMain->indexOf(Parts(*form).tsServer)), "Server");
    EXPECT_TRUE(form->PageShown(kvn::TWindowServices::TPage::Server));
    EXPECT_EQ(Line(TServerView::arAddress, 1), "Angemeldet über " + server.Url());
    EXPECT_EQ(Line(TServerView::arAddress, 2), "keine neue Adresse für die KVN-Clients vorgemerkt");
    EXPECT_EQ(Line(TServerView::arCustomerLog, 1), "wird 90 Tage aufbewahrt");
    EXPECT_EQ(Line(TServerView::arDisplayName, 1), "KVN-Devserver");
    EXPECT_EQ(Line(TServerView::arLanguage, 1), "Dieser PC: Standard des Servers – Deutsch");
    EXPECT_EQ(Line(TServerView::arLanguage, 2),
              "Standard des Servers: Deutsch – gilt für Techniker ohne eigene Wahl");
    EXPECT_EQ(Line(TServerView::arProxy, 1),
              "aus - ein eigener Reverse Proxy nimmt die Verbindungen an (wss://…/kvn, …/techniker)");
    EXPECT_EQ(Line(TServerView::arBackup, 2), "mit eigenem Passwort verschlüsselt - für Umzug und Notfall");
    // Every row's button opens something; rows whose dialogs are not there yet have none.
    EXPECT_EQ(View().Row(TServerView::arProxy).buttons.size(), 2u);
    EXPECT_EQ(View().Row(TServerView::arLanguage).buttons.size(), 2u);
    EXPECT_EQ(View().Row(TServerView::arBackup).buttons.size(), 2u);

    // The load panel gets its values separately from the rows, so it needs a wait of its own. The
    // indexes follow its order: 0 is the processor, 3 the connections, 5 the running time.
    ASSERT_TRUE(TickUntil([&] { return View().LoadValue(5)->text().startsWith("seit "); }));
    EXPECT_TRUE(View().LoadValue(5)->text().contains("Version 2.4.4"));
    EXPECT_TRUE(View().LoadValue(3)->text().endsWith("offene Kanäle"));
    EXPECT_TRUE(View().LoadValue(0)->text().startsWith("Server "));
}

TEST_F(ServerViewTest, EveryTextOfTheTabFitsItsPlace) {
    // Measured only once the load panel is filled; before that its labels would be empty and be
    // skipped below.
    ASSERT_TRUE(TickUntil([&] { return View().LoadValue(5)->text().startsWith("seit "); }));
    for (const QLabel* label : Parts(*form).tsServer->findChildren<QLabel*>()) {
        // A wrapping label may be narrower than its text because it continues on the next line, so
        // its width proves nothing.
        if (label->wordWrap() || label->text().isEmpty()) continue;
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
            << label->text().toStdString();
    }
    // A value too long for its place is shortened and shown whole as its tooltip.
    QLabel* uptime = View().LoadValue(5);
    // Resizing alone does not shorten the text; that happens when the next refresh sets it again.
    // The old text is kept so that the wait can tell when this has happened.
    const QString before = uptime->text();
    uptime->resize(60, uptime->height());
    form->tmrRefreshTimer();
    EXPECT_TRUE(TickUntil([&] { return uptime->text() != before; }));
    EXPECT_TRUE(uptime->text().endsWith(QChar(0x2026))) << uptime->text().toStdString();
    EXPECT_TRUE(uptime->toolTip().contains("seit ")) << uptime->toolTip().toStdString();
}

// A server from before the built-in proxy: every row names what that server lacks, in grey.
class OldServerTabTest : public ServerViewTest {
  protected:
    // 1.9.0 lies below every minimum named in the expected texts (2.0.0, 2.2.0, 2.3.0 and 2.4.0),
    // so one server covers all four rows.
    OldServerTabTest() : ServerViewTest([](kvn::dev::TDevOptions& o) { o.emulateVersion = "1.9.0"; }) {}
};

TEST_F(OldServerTabTest, RowsNameWhatTheServerLacks) {
    // Written out as a number and not taken from the program's own colour table, so a change to
    // that table is noticed.
    const QColor grey(0x70, 0x70, 0x70);
    struct Case {
        int row;
        int line;
        std::string text;
    };
    const Case cases[] = {
        {TServerView::arProxy, 1, "Der KVN-Server ist älter als 2.0.0 (kein eingebauter Proxy)."},
        {TServerView::arCustomerLog, 1, "erst ab KVN-Server 2.2.0"},
        {TServerView::arLanguage, 2, "Standard des Servers: Deutsch (erst ab KVN-Server 2.3.0 einstellbar)"},
        {TServerView::arZeroKnowledge, 1, "erst ab KVN-Server 2.4.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Waits, because the set-up only guarantees the policy row; the others may follow later.
        EXPECT_TRUE(LineBecomes(c.row, c.line, c.text)) << Line(c.row, c.line);
        EXPECT_EQ(LineColor(c.row, c.line), grey);
    }
    EXPECT_EQ(Line(TServerView::arZeroKnowledge, 2), "");
    ASSERT_TRUE(TickUntil([&] { return View().LoadValue(5)->text().startsWith("seit "); }));
    EXPECT_TRUE(View().LoadValue(5)->text().contains("Version 1.9.0"));
}

// What a tooltip shows: Qt renders it as HTML when it looks like HTML.
QString ShownToolTip(const QString& toolTip) {
    if (!Qt::mightBeRichText(toolTip)) return toolTip;
    // The plain text of the rendered document is what a user would read. A name put into the
    // tooltip unescaped would lose its tags here and no longer match.
    QTextDocument doc;
    doc.setHtml(toolTip);
    return doc.toPlainText();
}

TEST_F(ServerViewTest, ANameWithMarkupIsShownAsItIsInTooltipsToo) {
    // Has a formatting tag and a link, so it would be taken for HTML wherever it is not escaped.
    const QString name = QStringLiteral("<b>Nord</b> <a href=\"http://x\">hier</a>");
    modals.Add(Enter(name));
    Click(TServerView::arDisplayName, 0);
    ASSERT_TRUE(TickUntil([&] { return Parts(*form).lblDisplayName->text() == name; }));
    EXPECT_EQ(ShownToolTip(Parts(*form).lblDisplayName->toolTip()), name);
    // The row adds its suffix to the name, so the tooltip has to be right for the composed text as
    // well.
    const QString line = name + QStringLiteral("   (eingetragen)");
    ASSERT_TRUE(LineBecomes(TServerView::arDisplayName, 1, line.toStdString()));
    EXPECT_EQ(ShownToolTip(View().Row(TServerView::arDisplayName).lines[0]->toolTip()), line);
}

TEST_F(ServerViewTest, AnotherClientSeesNameAddressAndLanguageSetHere) {
    // The second client needs a folder of its own; sharing one would mix the settings of both, and
    // the checks of its file below would prove nothing.
    kvntest::TempDir otherDir;
    server.Account("ben", "Passwort-1", "tech");
    otherDir.Write("kvnclient.ini", "[Server]\nUrl=" + server.Url() + "\nUser=ben\n");
    // Started without a login, so that the scripted answers can be queued before RunLogin asks for
    // them. They are used up in the order in which they were added.
    auto other = std::make_unique<kvn::TfrmClient>(otherDir.path(), kvn::TfrmClient::TStart::NoLogin);
    other->showNormal();
    modals.Add(Answer("Ja"));
    modals.Add([](QWidget* w) {
        static_cast<kvn::TLoginDialog*>(w)->edtPassword->setText("Passwort-1");
        ClickButton(w, "Anmelden");
    });
    ASSERT_TRUE(other->RunLogin(QString()));
    // Its timer is put off for an hour, so this client refreshes only when the test calls it and
    // not at some moment in between.
    Parts(*other).tmrRefresh->start(std::chrono::hours(1));
    // TickUntil serves only the fixture's client. The second one is refreshed before each check of
    // the condition, otherwise it would not learn of a change.
    auto tickBoth = [&](const std::function<bool()>& done) {
        return TickUntil([&] {
            other->tmrRefreshTimer();
            return done();
        });
    };
    // A technician has no server tab, and it cannot be shown.
    EXPECT_TRUE(
        Parts(*other).pcMain->tabText(Parts(*other).pcMain->indexOf(Parts(*other).tsServer)).isEmpty());
    EXPECT_FALSE(other->ShowPage(kvn::TWindowServices::TPage::Server));

    // The spaces around the name must be gone in everything that follows: the window titles, the
    // label and the row.
    modals.Add(Enter("  Zentrale Nord  "));
    Click(TServerView::arDisplayName, 0);
    ASSERT_TRUE(tickBoth([&] { return other->windowTitle() == "Zentrale Nord – KVN-Client"; }));
    EXPECT_EQ(Parts(*other).lblDisplayName->text(), "Zentrale Nord");
    EXPECT_TRUE(LineBecomes(TServerView::arDisplayName, 1, "Zentrale Nord   (eingetragen)"));
    EXPECT_EQ(form->windowTitle(), "Zentrale Nord – KVN-Client");

    // The address carries a query with an equals sign on purpose, because that character separates
    // key and value in the settings file.
    const std::string address = "wss://kvn-neu.example.de/kvn-tech?x=1";
    QString announced;
    modals.Add(Enter(QString::fromStdString(address)));
    modals.Add(Answer("Ja"));  // tell every client
    Click(TServerView::arAddress, 0);
    // Both clients announce it once.
    modals.Add(Answer("OK", nullptr, &announced));
    modals.Add(Answer("OK"));
    ASSERT_TRUE(tickBoth([&] { return modals.Left() == 0; }));

    EXPECT_TRUE(announced.contains(QString::fromStdString(address)));
    // Read after both boxes are closed. The second client now points to the new address, has kept
    // the old one as the previous address and has noted which address was pushed to it.
    const std::string otherIni = otherDir.Read("kvnclient.ini");
    EXPECT_NE(otherIni.find("Url=" + address), std::string::npos) << otherIni;
    EXPECT_NE(otherIni.find("PrevUrl=" + server.Url()), std::string::npos) << otherIni;
    EXPECT_NE(otherIni.find("PushedUrl=" + address), std::string::npos) << otherIni;
    // The trusted key is there for the new address too ("=" becomes "_" in the key name).
    EXPECT_NE(otherIni.find("wss://kvn-neu.example.de/kvn-tech?x_1="), std::string::npos) << otherIni;
    EXPECT_TRUE(LineBecomes(TServerView::arAddress, 2, "Neue Adresse für die KVN-Clients: " + address));
    // The same address again, in other letter case: no question, nothing sent.
    modals.Add(Enter(QString::fromStdString(address).toUpper()));
    Click(TServerView::arAddress, 0);
    EXPECT_EQ(modals.Left(), 0u);

    // The server default changes; this PC follows it and so is asked to restart; the other takes
    // it over on its next refresh.
    QString caption;
    modals.Add(Choose("English"));
    // The question comes in the language just chosen, so its button is "No" and its caption
    // "Language", although the form itself is still German.
    modals.Add(Answer("No", &caption));
    // Button 1 sets the default of the server, button 0 the choice for this PC.
    Click(TServerView::arLanguage, 1);
    EXPECT_EQ(caption.toStdString(), "Language");
    EXPECT_NE(Ini().find("ServerSprache=en"), std::string::npos);
    EXPECT_TRUE(LineBecomes(TServerView::arLanguage, 1,
                            "Dieser PC: Standard des Servers – English   (gilt nach Neustart des Clients)"));
    // The second client shows no box for this; that it took the default over can be seen only in
    // its settings file.
    ASSERT_TRUE(tickBoth(
        [&] { return otherDir.Read("kvnclient.ini").find("ServerSprache=en") != std::string::npos; }));
    // Ended before the last check, while its folder and the server still exist.
    other.reset();
    EXPECT_EQ(modals.Left(), 0u);
}

TEST_F(ServerViewTest, OwnLanguageIsWrittenAndTheRestartStartsTheProgramAgain) {
    // "Standard des Servers" while the server's default is shown: nothing changes.
    modals.Add(Choose("Standard des Servers (Deutsch)"));
    Click(TServerView::arLanguage, 0);
    // The search text is also part of "ServerSprache=", so this shows that neither of the two
    // entries was written.
    EXPECT_EQ(Ini().find("Sprache="), std::string::npos);

    // Own choice German = what is shown: written, no question.
    modals.Add(Choose("Deutsch"));
    Click(TServerView::arLanguage, 0);
    // The line break in front keeps "ServerSprache=de" from matching.
    EXPECT_NE(Ini().find("\nSprache=de"), std::string::npos);
    EXPECT_EQ(Line(TServerView::arLanguage, 1), "Dieser PC: eigene Wahl – Deutsch");

    // A server default chosen now asks nothing: this PC keeps its own language.
    modals.Add(Choose("English"));
    Click(TServerView::arLanguage, 1);
    EXPECT_EQ(modals.Left(), 0u);

    // Back to the server's default (now English): the question comes in English; Yes restarts.
    int starts = 0;
    // Stands in for starting a new process, which a test must not do. It only counts the calls and
    // reports success by returning true.
    form->Areas().ServerSettings().RestartStarter = [&](std::string&) {
        ++starts;
        return true;
    };
    QString question;
    // The order of the three answers is the order of the boxes: the choice, the restart question
    // in the new language, then the question about the open connection.
    modals.Add(Choose("Standard des Servers (English)"));
    modals.Add(Answer("Yes", nullptr, &question));
    modals.Add(Answer("Nichts trennen"));  // the demo's open dial-in connection stays
    Click(TServerView::arLanguage, 0);
    // Going back to the default writes an empty value and does not remove the entry; the line
    // breaks on both sides make sure that it is really empty.
    EXPECT_NE(Ini().find("\nSprache=\n"), std::string::npos) << Ini();
    EXPECT_EQ(question.toStdString(), "The language changes when the KVN client is restarted. Restart now?");
    // Has to come before the test ends, as the restart has already asked the event loop to quit.
    TakeQuitRequest();
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(form->Client().LoggedIn());
    EXPECT_FALSE(Parts(*form).tmrRefresh->isActive());
}

TEST_F(ServerViewTest, AFailedRestartIsReportedAndTheProgramEndsAnyway) {
    // Returning false reports that the start failed, and the text put into error must then appear
    // in the message.
    form->Areas().ServerSettings().RestartStarter = [](std::string& error) {
        error = "kein Zugriff";
        return false;
    };
    QString text;
    // German is shown, so an own choice of English leads to the restart question, this time
    // without any change on the server.
    modals.Add(Choose("English"));
    modals.Add(Answer("Yes"));
    modals.Add(Answer("Nichts trennen"));
    // The failure is reported after the question about connections has been answered. The text is
    // German because the running program has not changed its language.
    modals.Add(Answer("OK", nullptr, &text));
    Click(TServerView::arLanguage, 0);
    TakeQuitRequest();
    EXPECT_EQ(text.toStdString(), "Der Client ließ sich nicht neu starten: kein Zugriff");
    EXPECT_FALSE(form->Client().LoggedIn());  // the program ends anyway
}

// The proxy's switch-over in steps of 400 ms (its trial still lasts 10 minutes).
class ServerTabProxyTest : public kvntest::DemoFormTest {
  protected:
    ServerTabProxyTest()
        : DemoFormTest([](kvn::dev::TDevOptions& o) { o.proxyStep = std::chrono::milliseconds(400); }) {}
    void SetUp() override {
        DemoFormTest::SetUp();
        LogIn();
        ShowPage(Parts(*form).tsServer);
    }
    TServerView& View() { return form->Areas().ServerView(); }
    // Gives text and named colour together, so a row can be compared with one expected TAreaLine.
    // The label only knows its painted colour, hence the way back through the table.
    kvn::TAreaLine Proxy(int line) {
        QLabel* label = View().Row(TServerView::arProxy).lines[static_cast<size_t>(line - 1)];
        const QColor color = label->palette().color(QPalette::WindowText);
        const std::pair<kvn::TLineColor, QColor> colors[] = {
            {kvn::TLineColor::Green, kvn::LineColorOf(kvn::TLineColor::Green)},
            {kvn::TLineColor::Red, kvn::LineColorOf(kvn::TLineColor::Red)},
            {kvn::TLineColor::Orange, kvn::LineColorOf(kvn::TLineColor::Orange)},
            {kvn::TLineColor::Grey, kvn::LineColorOf(kvn::TLineColor::Grey)},
            {kvn::TLineColor::Dark, kvn::LineColorOf(kvn::TLineColor::Dark)}};
        // Stays Default when the painted colour is in none of the entries, so a wrong colour makes
        // the comparison fail.
        kvn::TLineColor named = kvn::TLineColor::Default;
        for (const auto& [name, value] : colors)
            if (value == color) named = name;
        return {label->text().toStdString(), named};
    }
    // "Proxy …" with the dialog filled by fill, then the server's answer box; its text.
    std::string Configure(const std::function<void(kvn::TProxyDialog&)>& fill) {
        QString answer;
        // Capturing by reference is fine although the step runs later: the click below returns
        // only after both boxes are closed, while fill and answer still exist.
        modals.Add([&](QWidget* w) {
            auto* dialog = qobject_cast<kvn::TProxyDialog*>(w);
            // Leaves only this step when it fails, not the test. It has to come before the dialog
            // is used, because the cast gives null for any other window.
            ASSERT_NE(dialog, nullptr);
            fill(*dialog);
            ClickButton(dialog, "Übernehmen");
        });
        // The same box brings the server's confirmation or the refusal of a file, so the returned
        // text tells the tests which of the two happened.
        modals.Add(Answer("OK", nullptr, &answer));
        QTest::mouseClick(View().Row(TServerView::arProxy).buttons[0], Qt::LeftButton);
        EXPECT_EQ(modals.Left(), 0u);
        return answer.toStdString();
    }
    bool ProxyBecomes(int line, const kvn::TAreaLine& expected) {
        // Allows 10 seconds, because the row passes through several steps of the switch-over
        // before it reaches its final state.
        return TickUntil([&] { return Proxy(line) == expected; }, 10000);
    }
};

TEST_F(ServerTabProxyTest, AnOwnCertificateIsSentAndTheSwitchOverShowsInTheRow) {
    const kvntest::TPem pem = kvntest::SelfSigned("kvn.example.de", 30);
    // Certificate and key in one file, so choosing the certificate is enough and no key file is
    // set.
    dir.Write("both.pem", pem.cert + pem.key);
    const std::string answer = Configure([&](kvn::TProxyDialog& d) {
        d.chkEnabled->setChecked(true);
        // The spaces must be removed before sending, as the rows below show the domain without
        // them.
        d.edtDomain->setText("  kvn.example.de ");
        // click() and not setChecked(): only a click emits clicked() and so behaves like a user's
        // choice. The file button is checked right after it.
        d.rbOwn->click();
        EXPECT_TRUE(d.btnCert->isEnabled());
        d.SetCertPath(dir.File("both.pem"));
        EXPECT_EQ(d.lblCert->text(), "both.pem");
    });
    EXPECT_EQ(answer, "Proxy-Einstellung übernommen - der Server testet sie jetzt.");
    // The trial state lasts only for a few of the short steps, so it is looked for before the
    // final state.
    ASSERT_TRUE(TickUntil([&] { return Proxy(1).text.starts_with("Vorlauf für kvn.example.de: "); }));
    EXPECT_EQ(Proxy(1).color, kvn::TLineColor::Orange);
    ASSERT_TRUE(ProxyBecomes(1, {"läuft: https://kvn.example.de  (wss://kvn.example.de/kvn, /techniker)",
                                 kvn::TLineColor::Green}));
    // Only the beginning is compared, because the deadline that follows depends on the time of the
    // run.
    EXPECT_TRUE(
        Proxy(2).text.starts_with("AUF PROBE: Ohne Anmeldung eines Administrators über den Proxy bis "));

    // The key went to the server only: nothing of it in the client's files or log panel.
    const std::string body = kvntest::KeyBody(pem.key);
    for (const auto& folder : {dir.path(), appData.path()})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            // Skips the file that the test itself has written with the key in it; any other hit
            // would come from the client.
            if (!entry.is_regular_file() || entry.path().filename() == "both.pem") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            // The extra parentheses around the first argument are needed; without them this would
            // declare a function and not a string.
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text.find(body), std::string::npos) << entry.path();
        }
    EXPECT_FALSE(Parts(*form).memLog->toPlainText().contains(QString::fromStdString(body)));
    // The server must not print the key either, although it has received it.
    EXPECT_EQ(server.Output().find(body), std::string::npos);
}

TEST_F(ServerTabProxyTest, AFailingDomainComesBackWithItsMessage) {
    // The returned answer is not looked at, since the failure shows up only later, when the server
    // has tried the domain.
    Configure([](kvn::TProxyDialog& d) {
        d.chkEnabled->setChecked(true);
        d.edtDomain->setText("fail.example.de");
        EXPECT_FALSE(d.btnCert->isEnabled());  // Let's Encrypt: no files
    });
    ASSERT_TRUE(ProxyBecomes(2, {"Vorlauf für fail.example.de fehlgeschlagen: Selbsttest /kvn: keine Antwort",
                                 kvn::TLineColor::Red}));
    // The failed switch-over leaves the previous setting in force, so the first line says off
    // again and only the second tells what happened.
    EXPECT_EQ(Proxy(1).text,
              "aus - ein eigener Reverse Proxy nimmt die Verbindungen an (wss://…/kvn, …/techniker)");
}

TEST_F(ServerTabProxyTest, FilesThatCannotBeSentAreRefusedBeforeSending) {
    const kvntest::TPem pem = kvntest::SelfSigned("kvn.example.de", 30);
    dir.Write("cert.pem", pem.cert);
    dir.Write("key.pem", pem.key);
    // Each case gives one half of what is needed: a key without a certificate, then a certificate
    // whose file holds no key. The helper returns the refusal because it appears in place of the
    // confirmation.
    const std::pair<std::function<void(kvn::TProxyDialog&)>, std::string> cases[] = {
        {[&](kvn::TProxyDialog& d) { d.SetKeyPath(dir.File("key.pem")); },
         "Bitte auch das Zertifikat auswählen."},
        {[&](kvn::TProxyDialog& d) { d.SetCertPath(dir.File("cert.pem")); },
         "In der Zertifikatsdatei steht kein privater Schlüssel - bitte die Schlüsseldatei zusätzlich "
         "auswählen."},
    };
    for (const auto& [fill, error] : cases) {
        const std::string before = server.Output();
        EXPECT_EQ(Configure([&](kvn::TProxyDialog& d) {
                      d.chkEnabled->setChecked(true);
                      d.edtDomain->setText("kvn.example.de");
                      d.rbOwn->click();
                      // Comes after the own certificate has been chosen, so the files are set in
                      // the mode in which they count.
                      fill(d);
                  }),
                  error);
        EXPECT_TRUE(TickUntil([] { return true; }));
        EXPECT_EQ(Proxy(1).text,
                  "aus - ein eigener Reverse Proxy nimmt die Verbindungen an (wss://…/kvn, …/techniker)");
    }
}

TEST_F(ServerTabProxyTest, TheStatusDialogShowsTheReportAndRunsATest) {
    // The own certificate is not chosen, so Let's Encrypt stays in force; the certificate row
    // checked below relies on that.
    Configure([](kvn::TProxyDialog& d) {
        d.chkEnabled->setChecked(true);
        d.edtDomain->setText("kvn.example.de");
    });
    // The dialog is opened only when the proxy runs, otherwise its first row would report another
    // state.
    ASSERT_TRUE(TickUntil([&] { return Proxy(1).text.starts_with("läuft: "); }, 10000));
    bool timerStopped = false;
    modals.Add([&](QWidget* w) {
        auto* dialog = qobject_cast<kvn::TProxyStatusDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        auto value = [&](int row) { return dialog->Value(row)->text().toStdString(); };
        // Inside the modal dialog only the event loop has to run, as the dialog fetches its report
        // by itself; the helper for refreshing the form is not needed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return value(0).starts_with("läuft für kvn.example.de"); }, 8000))
            << value(0);
        // Needs no wait of its own, because one status message fills this row together with the
        // one above.
        EXPECT_TRUE(value(1).starts_with("Let's Encrypt (erneuert sich selbst ca. 30 Tage vor Ablauf)"))
            << value(1);
        QTest::mouseClick(dialog->TestButton(), Qt::LeftButton);
        // Set by the click itself, before the server has answered; the hint about 10 seconds tells
        // it apart from the text made from a status message.
        EXPECT_EQ(value(2), "Test läuft … (bis zu 10 Sekunden)");
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return value(2).starts_with("/kvn ok   /techniker ok   "); }, 15000))
            << value(2);
        EXPECT_TRUE(dialog->TestButton()->isEnabled());
        ClickButton(dialog, "Schließen");
        // Read inside the step, right after closing, because the dialog may no longer exist once
        // the click that opened it has returned.
        timerStopped = !dialog->Timer().isActive();
    });
    QTest::mouseClick(View().Row(TServerView::arProxy).buttons[1], Qt::LeftButton);
    // Shows that the dialog really opened; without it none of the checks in the step would have
    // run.
    EXPECT_EQ(modals.Left(), 0u);
    EXPECT_TRUE(timerStopped);
}

}  // namespace
