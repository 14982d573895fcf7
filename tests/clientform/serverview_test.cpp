// The server tab against kvn-devserver: its rows and load panel, the language, display-name and
// address dialogs (also as seen by a second client), and the reverse proxy dialogs.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <fstream>

#include "clientform/historygraph.h"
#include "clientform/proxydialog.h"
#include "clientform/proxystatusdialog.h"
#include "clientform/serverview.h"
#include "kvnui/kvnbutton.h"
#include "loggedinform.h"

namespace {

using kvn::TServerView;
using kvntest::Answer;
using kvntest::ClickButton;
using kvntest::ModalScript;

// Picks the radio button with the text and presses OK.
ModalScript::Step Choose(const QString& item) {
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

class ServerViewTest : public kvntest::DemoFormTest {
  protected:
    void SetUp() override {
        DemoFormTest::SetUp();
        LogIn();
        ShowPage(form->tsServer);
        ASSERT_TRUE(TickUntil([this] { return Line(TServerView::arPolicy, 1).starts_with("Passwort: "); }));
    }
    TServerView& View() { return *form->ServerView; }
    std::string Line(int row, int line) {
        return View().Row(row).lines[static_cast<size_t>(line - 1)]->text().toStdString();
    }
    QColor LineColor(int row, int line) {
        return View().Row(row).lines[static_cast<size_t>(line - 1)]->palette().color(QPalette::WindowText);
    }
    void Click(int row, int button) {
        QTest::mouseClick(View().Row(row).buttons[static_cast<size_t>(button)], Qt::LeftButton);
    }
    bool LineBecomes(int row, int line, const std::string& text) {
        return TickUntil([&] { return Line(row, line) == text; });
    }
    std::string Ini() { return dir.Read("kvnclient.ini"); }
};

TEST_F(ServerViewTest, RowsShowTheServerAsTheStateDescribesIt) {
    EXPECT_EQ(form->pcMain->tabText(form->pcMain->indexOf(form->tsServer)), "Server");
    EXPECT_EQ(Line(TServerView::arAddress, 1), "Angemeldet über " + server.Url());
    EXPECT_EQ(Line(TServerView::arAddress, 2), "keine neue Adresse für die KVN-Clients vorgemerkt");
    EXPECT_EQ(Line(TServerView::arCustomerLog, 1), "wird 90 Tage aufbewahrt");
    EXPECT_EQ(Line(TServerView::arDisplayName, 1), "KVN-Devserver");
    EXPECT_EQ(Line(TServerView::arLanguage, 1), "Dieser PC: Standard des Servers – Deutsch");
    EXPECT_EQ(Line(TServerView::arLanguage, 2),
              "Standard des Servers: Deutsch – gilt für Techniker ohne eigene Wahl");
    EXPECT_EQ(Line(TServerView::arProxy, 1), "Der KVN-Server ist älter als 2.0.0 (kein eingebauter Proxy).");
    EXPECT_EQ(Line(TServerView::arBackup, 2), "mit eigenem Passwort verschlüsselt - für Umzug und Notfall");
    // Every row's button opens something; rows whose dialogs are not there yet have none.
    EXPECT_EQ(View().Row(TServerView::arProxy).buttons.size(), 2u);
    EXPECT_EQ(View().Row(TServerView::arLanguage).buttons.size(), 2u);
    EXPECT_TRUE(View().Row(TServerView::arBackup).buttons.empty());

    ASSERT_TRUE(TickUntil([&] { return View().LoadValue(5)->text().startsWith("seit "); }));
    EXPECT_TRUE(View().LoadValue(5)->text().contains("Version 2.4.4"));
    EXPECT_TRUE(View().LoadValue(3)->text().endsWith("offene Kanäle"));
    EXPECT_TRUE(View().LoadValue(0)->text().startsWith("Server "));
}

TEST_F(ServerViewTest, AnotherClientSeesNameAddressAndLanguageSetHere) {
    GTEST_SKIP() << "kvn-devserver does not take server settings yet";
    kvntest::TempDir otherDir;
    server.Account("ben", "Passwort-1", "tech");
    otherDir.Write("kvnclient.ini", "[Server]\nUrl=" + server.Url() + "\nUser=ben\n");
    auto other = std::make_unique<kvn::TfrmClient>(otherDir.path(), kvn::TfrmClient::TStart::NoLogin);
    other->showNormal();
    modals.Add(Answer("Ja"));
    modals.Add([](QWidget* w) {
        static_cast<kvn::TLoginDialog*>(w)->edtPassword->setText("Passwort-1");
        ClickButton(w, "Anmelden");
    });
    ASSERT_TRUE(other->RunLogin(QString()));
    other->tmrRefresh->start(std::chrono::hours(1));
    auto tickBoth = [&](const std::function<bool()>& done) {
        return TickUntil([&] {
            other->tmrRefreshTimer();
            return done();
        });
    };
    // A technician has no server tab.
    EXPECT_TRUE(other->pcMain->tabText(other->pcMain->indexOf(other->tsServer)).isEmpty());

    modals.Add(Enter("  Zentrale Nord  "));
    Click(TServerView::arDisplayName, 0);
    ASSERT_TRUE(tickBoth([&] { return other->windowTitle() == "Zentrale Nord – KVN-Client"; }));
    EXPECT_EQ(other->lblDisplayName->text(), "Zentrale Nord");
    EXPECT_TRUE(LineBecomes(TServerView::arDisplayName, 1, "Zentrale Nord   (eingetragen)"));
    EXPECT_EQ(form->windowTitle(), "Zentrale Nord – KVN-Client");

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
    modals.Add(Answer("No", &caption));
    Click(TServerView::arLanguage, 1);
    EXPECT_EQ(caption.toStdString(), "Language");
    EXPECT_NE(Ini().find("ServerSprache=en"), std::string::npos);
    EXPECT_TRUE(LineBecomes(TServerView::arLanguage, 1,
                            "Dieser PC: Standard des Servers – English   (gilt nach Neustart des Clients)"));
    ASSERT_TRUE(tickBoth(
        [&] { return otherDir.Read("kvnclient.ini").find("ServerSprache=en") != std::string::npos; }));
    other.reset();
    EXPECT_EQ(modals.Left(), 0u);
}

TEST_F(ServerViewTest, OwnLanguageIsWrittenAndTheRestartStartsTheProgramAgain) {
    // "Standard des Servers" while the server's default is shown: nothing changes.
    modals.Add(Choose("Standard des Servers (Deutsch)"));
    Click(TServerView::arLanguage, 0);
    EXPECT_EQ(Ini().find("Sprache="), std::string::npos);

    // Own choice German = what is shown: written, no question.
    modals.Add(Choose("Deutsch"));
    Click(TServerView::arLanguage, 0);
    EXPECT_NE(Ini().find("\nSprache=de"), std::string::npos);
    EXPECT_EQ(Line(TServerView::arLanguage, 1), "Dieser PC: eigene Wahl – Deutsch");

    // A server default chosen now asks nothing: this PC keeps its own language.
    modals.Add(Choose("English"));
    Click(TServerView::arLanguage, 1);
    EXPECT_EQ(modals.Left(), 0u);

    // Back to the server's default (now English): the question comes in English; Yes restarts.
    int starts = 0;
    form->RestartStarter = [&](std::string&) {
        ++starts;
        return true;
    };
    QString question;
    modals.Add(Choose("Standard des Servers (English)"));
    modals.Add(Answer("Yes", nullptr, &question));
    modals.Add(Answer("Nichts trennen"));  // the demo's open dial-in connection stays
    Click(TServerView::arLanguage, 0);
    EXPECT_NE(Ini().find("\nSprache=\n"), std::string::npos) << Ini();
    EXPECT_EQ(question.toStdString(), "The language changes when the KVN client is restarted. Restart now?");
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->Client->LoggedIn());
}

TEST_F(ServerViewTest, AFailedRestartIsReportedAndTheProgramEndsAnyway) {
    form->RestartStarter = [](std::string& error) {
        error = "kein Zugriff";
        return false;
    };
    QString text;
    modals.Add(Choose("English"));
    modals.Add(Answer("Yes"));
    modals.Add(Answer("Nichts trennen"));
    modals.Add(Answer("OK", nullptr, &text));
    Click(TServerView::arLanguage, 0);
    EXPECT_EQ(text.toStdString(), "Der Client ließ sich nicht neu starten: kein Zugriff");
    EXPECT_FALSE(form->isVisible());
}

}  // namespace
