/*
 * Drives the client's main window through login, and through what follows it, against a test
 * server belonging to the fixture. A test writes kvnclient.ini, builds the window, lines up a
 * ModalScript whose steps meet the modal windows in the order they appear, and then calls
 * RunLogin, which returns true once the login has succeeded. The steps copy what the dialogs show
 * into variables of the test, and the checks follow after RunLogin has returned. The later tests
 * start from a finished login and call the refresh tick directly to see how the window handles a
 * lost connection, log lines, notices and closing.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <ctime>

#include "clientform/login/logindialogs.h"
#include "clientform/window/clientareas.h"
#include "clientform/window/frmclient.h"
#include "clientform/windowparts.h"
#include "devserver/store/totp.h"
#include "kvncryptb/securechannel.h"
#include "kvnlang/kvnlang.h"
#include "platform/inifile.h"
#include "support/devserver.h"
#include "support/modal.h"
#include "support/tempdir.h"
#include "support/wspeer.h"

namespace {

using kvntest::Parts;

using kvn::TfrmClient;
using kvn::TLoginDialog;
using kvn::TSetupDialog;
using kvntest::Answer;
using kvntest::ClickButton;
using kvntest::ModalScript;
using nlohmann::json;

// Fills the login dialog and presses "Anmelden".
ModalScript::Step LogIn(const QString& user, const QString& password, QString* shownMessage = nullptr) {
    // Captures by copy because the step runs long after LogIn has returned; what shownMessage
    // points to must outlive the script.
    return [=](QWidget* w) {
        auto* dialog = qobject_cast<TLoginDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        // Read before the click, so this is the message left by the previous attempt, not the
        // outcome of this one.
        if (shownMessage) *shownMessage = dialog->lblMessage->text();
        dialog->edtUser->setText(user);
        dialog->edtPassword->setText(password);
        ClickButton(dialog, "Anmelden");
    };
}

// Looks at the login dialog, then quits.
ModalScript::Step QuitLogin(QString* message = nullptr, QString* server = nullptr) {
    // Both pointers are optional. Clicking "Beenden" makes RunLogin return false, so scripts for
    // refused or cancelled logins end with this step.
    return [=](QWidget* w) {
        auto* dialog = qobject_cast<TLoginDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        if (message) *message = dialog->lblMessage->text();
        if (server) *server = dialog->edtServer->text();
        ClickButton(dialog, "Beenden");
    };
}

// Gives each test a settings folder and a server of its own, so stored keys and accounts do not
// carry over from one test to the next.
class LoginTest : public ::testing::Test {
  protected:
    // The steps click buttons by their German captions and the checks compare German messages, so
    // the language is set before any window is built.
    void SetUp() override { kvn::SetLanguage("de"); }
    void WriteIni(const std::string& text) { dir.Write("kvnclient.ini", text); }
    std::string Ini() const { return dir.File("kvnclient.ini"); }
    // NoLogin keeps the window from asking by itself: the test first sets up its ModalScript and
    // then calls RunLogin. The settings file is written before this call.
    std::unique_ptr<TfrmClient> NewForm() {
        auto form = std::make_unique<TfrmClient>(dir.path(), TfrmClient::TStart::NoLogin);
        form->showNormal();
        return form;
    }
    // Opens the settings file anew on each call and so sees what the window has just written. An
    // empty result means that no key is stored for that address.
    std::string KnownKey(const std::string& url) { return kvn::TIniFile(Ini()).ReadString("Known", url, ""); }

    kvntest::TempDir dir;
    // Has no account at first, and a client connecting then gets the setup dialog. Tests that want
    // the login dialog create an account beforehand.
    kvntest::TestDevServer server;
};

// The way out of the setup dialog: "Anderer Server …" leads to the login dialog, which comes up
// without a message.
TEST_F(LoginTest, ServerInSetupModeShowsTheSetupDialogFirst) {
    WriteIni("[Server]\nUrl=" + server.Url() + "\n");
    auto form = NewForm();
    // Starts with a value the dialog does not show, so the later check for an empty message also
    // proves that the last step ran.
    QString message = "unset";
    ModalScript script{
        Answer("Ja"),  // first connection: trust the fingerprint
        [](QWidget* w) {
            ASSERT_NE(qobject_cast<TSetupDialog*>(w), nullptr);
            ClickButton(w, QString::fromUtf8("Anderer Server …"));
        },
        QuitLogin(&message),
    };
    EXPECT_FALSE(form->RunLogin(QString()));
    EXPECT_EQ(script.Left(), 0u);
    EXPECT_EQ(message, "");
    // The key is stored as soon as the fingerprint is confirmed, even though this login was given
    // up.
    EXPECT_EQ(KnownKey(server.Url()).size(), 64u);
}

// Goes through setup twice in one RunLogin: first with passwords that differ in the last digit,
// then with matching ones. There is no step for a login dialog, since a successful setup also logs
// the new administrator in.
TEST_F(LoginTest, SetupChecksItsFieldsAndCreatesTheFirstAdministrator) {
    WriteIni("[Server]\nUrl=" + server.Url() + "\n");
    auto form = NewForm();
    const QString code = QString::fromStdString(server.SetupCode());
    QString message, keptCode, keptUser;
    ModalScript script{
        Answer("Ja"),
        [&](QWidget* w) {
            auto* d = qobject_cast<TSetupDialog*>(w);
            ASSERT_NE(d, nullptr);
            d->edtCode->setText(code);
            d->edtUser->setText("chef");
            d->edtPassword->setText("Geheim-123");
            d->edtPassword2->setText("Geheim-124");
            ClickButton(d, "Einrichten");
        },
        [&](QWidget* w) {
            auto* d = qobject_cast<TSetupDialog*>(w);
            ASSERT_NE(d, nullptr);
            // This is the dialog's second appearance: the message explains the refusal, and code
            // and user name must still be filled in.
            message = d->lblMessage->text();
            keptCode = d->edtCode->text();
            keptUser = d->edtUser->text();
            d->edtPassword->setText("Geheim-123");
            d->edtPassword2->setText("Geheim-123");
            ClickButton(d, "Einrichten");
        },
    };
    ASSERT_TRUE(form->RunLogin(QString()));
    EXPECT_EQ(message, QString::fromUtf8("Die beiden Passwörter stimmen nicht überein."));
    EXPECT_EQ(keptCode, code);
    EXPECT_EQ(keptUser, "chef");
    // The setup code is used up once the first administrator exists.
    EXPECT_TRUE(server.SetupCode().empty());
    EXPECT_TRUE(form->Client().LoggedIn());
    EXPECT_EQ(form->Client().User(), "chef");
    const kvn::TIniFile ini(Ini());
    EXPECT_EQ(ini.ReadString("Server", "Url", ""), server.Url());
    EXPECT_EQ(ini.ReadString("Server", "User", ""), "chef");
    // The file held only the address before, so user and port were both written by the successful
    // login.
    EXPECT_EQ(ini.ReadString("Server", "FirstPort", ""), "8443");
}

TEST_F(LoginTest, FirstConnectionMustBeConfirmed) {
    server.Account("anna", "Passwort-1");
    WriteIni("[Server]\nUrl=" + server.Url() + "\nUser=anna\n");
    auto form = NewForm();
    QString caption, text, message;
    {
        // The block ends this script before the next one is set up for the second attempt.
        ModalScript script{Answer("Nein", &caption, &text), QuitLogin(&message)};
        EXPECT_FALSE(form->RunLogin(QString()));
    }
    EXPECT_EQ(caption, QString::fromUtf8("Server bestätigen"));
    EXPECT_TRUE(text.contains(QString::fromStdString(server.Server().Fingerprint()))) << text.toStdString();
    EXPECT_EQ(message, "Anmeldung abgebrochen: Fingerabdruck nicht bestätigt.");
    EXPECT_EQ(KnownKey(server.Url()), "");

    // The refusal stored nothing, so the same question comes again and needs its own answer.
    ModalScript script{Answer("Ja"), LogIn("anna", "Passwort-1")};
    ASSERT_TRUE(form->RunLogin(QString()));
    // The file holds the key itself, not the fingerprint, so it is converted before comparing.
    EXPECT_EQ(kvn::ServerFingerprint(KnownKey(server.Url())), server.Server().Fingerprint());
}

TEST_F(LoginTest, ChangedKeyNeedsBothQuestionsAnsweredYes) {
    server.Account("anna", "Passwort-1");
    // Has the 64 characters of a stored key but is not this server's key, which makes the server
    // look like a different one.
    const std::string oldKey(64, 'a');
    WriteIni("[Server]\nUrl=" + server.Url() + "\nUser=anna\n[Known]\n" + server.Url() + "=" + oldKey + "\n");
    auto form = NewForm();
    QString caption, text, message;
    {
        // "Ja" to the first question only leads to the second; refusing there must leave the old
        // key in place.
        ModalScript script{Answer("Ja", &caption, &text), Answer("Nein"), QuitLogin(&message)};
        EXPECT_FALSE(form->RunLogin(QString()));
    }
    EXPECT_EQ(caption, "Anderer Server");
    EXPECT_TRUE(text.contains(QString::fromStdString(kvn::ServerFingerprint(oldKey))));
    EXPECT_EQ(message, "Anmeldung abgebrochen: Fingerabdruck nicht bestätigt.");
    EXPECT_EQ(KnownKey(server.Url()), oldKey);
    // "Nein", Escape and a bare Return all refuse the other server.
    const std::vector<ModalScript::Step> refusals = {
        Answer("Nein"),
        [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); },
        [](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); },
    };
    // Each refusal is followed directly by the login dialog. If the second question came up after
    // all, QuitLogin would meet the wrong window and its cast check would fail.
    for (const ModalScript::Step& refuse : refusals) {
        // Without this, the message of the previous round could satisfy the check below.
        message.clear();
        ModalScript script{refuse, QuitLogin(&message)};
        EXPECT_FALSE(form->RunLogin(QString()));
        EXPECT_EQ(message, "Anmeldung abgebrochen: der Server hat sich nicht als der bekannte ausgewiesen.");
        EXPECT_EQ(KnownKey(server.Url()), oldKey);
    }
    ModalScript script{Answer("Ja"), Answer("Ja"), LogIn("anna", "Passwort-1")};
    ASSERT_TRUE(form->RunLogin(QString()));
    EXPECT_EQ(kvn::ServerFingerprint(KnownKey(server.Url())), server.Server().Fingerprint());
}

TEST_F(LoginTest, UnreachableAdoptedAddressOffersThePreviousOne) {
    // Nothing is expected to listen on port 1 of the local machine, so connecting fails without
    // leaving the computer.
    const std::string adopted = "ws://127.0.0.1:1/kvn-tech";
    const std::string ini =
        "[Server]\nUrl=" + adopted + "\nPushedUrl=" + adopted + "\nPrevUrl=" + server.Url() + "\n";
    WriteIni(ini);
    auto form = NewForm();
    QString firstMessage, question, message, address;
    ModalScript script{
        [&](QWidget* w) {
            // The message is there before anything is clicked, because the first connection
            // attempt comes before the dialog. The click then tries again, and that failure brings
            // the offer of the previous address.
            firstMessage = qobject_cast<TLoginDialog*>(w)->lblMessage->text();
            ClickButton(w, "Anmelden");
        },
        Answer("Ja", nullptr, &question),
        QuitLogin(&message, &address),
    };
    EXPECT_FALSE(form->RunLogin(QString()));
    EXPECT_EQ(firstMessage, "Server 127.0.0.1:1 ist nicht erreichbar.");
    EXPECT_TRUE(question.contains(QString::fromStdString(server.Url())));
    EXPECT_EQ(message, "Bisherige Serveradresse eingetragen - bitte noch einmal anmelden.");
    EXPECT_EQ(address, QString::fromStdString(server.Url()));
    EXPECT_EQ(dir.Read("kvnclient.ini"), ini);  // the adopted address stays until a login succeeds
}

// Whatever answers at the server's address before any key is checked, its words are shown
// literally in the red line, never as markup.
TEST_F(LoginTest, AnUnauthenticatedAnswerIsShownAsPlainText) {
    // Plays a server that turns the connection down during the HTTP handshake, with markup in the
    // reason phrase of its status line.
    kvntest::TWsTestPeer http([](kvntest::TWsPeerConn& conn) {
        conn.ReadHeader();
        conn.Write("HTTP/1.1 403 <b>Gesperrt</b>\r\nContent-Length: 0\r\n\r\n");
    });
    WriteIni("[Server]\nUrl=ws://127.0.0.1:" + std::to_string(http.Port()) + "/kvn-tech\n");
    auto form = NewForm();
    QString message;
    Qt::TextFormat format = Qt::AutoText;
    ModalScript script{[&](QWidget* w) {
        auto* dialog = qobject_cast<TLoginDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        format = dialog->lblMessage->textFormat();
        message = dialog->lblMessage->text();
        ClickButton(dialog, "Beenden");
    }};
    EXPECT_FALSE(form->RunLogin(QString()));
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_TRUE(message.contains("403 <b>Gesperrt</b>")) << message.toStdString();
}

TEST_F(LoginTest, SecondFactorWithAWrongCodeAndCancelling) {
    const json account =
        server.Control({{"cmd", "account"}, {"user", "tom"}, {"pass", "Passwort-1"}, {"totp", true}});
    std::string secret;
    ASSERT_TRUE(kvn::dev::Base32Decode(account.value("secret", ""), secret));
    // TOTP counts in steps of 30 seconds: a time of 95 seconds falls into step 3.
    const QString code = QString::fromStdString(kvn::dev::TotpCode(secret, std::time(nullptr) / 30));
    // Differs from the right code in every case: it is 000000 unless that happens to be the right
    // one, and then 111111.
    const QString wrong = code == "000000" ? "111111" : "000000";
    const std::string key = server.Control({{"cmd", "status"}}).dump();  // server is up
    WriteIni("[Server]\nUrl=" + server.Url() + "\nUser=tom\n");
    auto form = NewForm();
    QString secondPrompt, message;
    auto enterCode = [](const QString& value, QString* prompt = nullptr) {
        return [=](QWidget* w) {
            if (prompt) *prompt = w->findChild<QLabel*>()->text();
            w->findChild<QLineEdit*>()->setText(value);
            ClickButton(w, "OK");
        };
    };
    {
        // The wrong code brings the code window up a second time within the same login; the prompt
        // is taken from that second window.
        ModalScript script{Answer("Ja"), LogIn("tom", "Passwort-1"), enterCode(wrong),
                           enterCode(code, &secondPrompt)};
        ASSERT_TRUE(form->RunLogin(QString()));
    }
    EXPECT_TRUE(secondPrompt.startsWith("Der Code stimmt nicht. Bitte den 6-stelligen Code"))
        << secondPrompt.toStdString();
    EXPECT_TRUE(form->Client().OwnTfa());
    form->Client().Disconnect();

    // No fingerprint step this time, since the first login stored the key.
    ModalScript script{LogIn("tom", "Passwort-1"), [](QWidget* w) { ClickButton(w, "Abbrechen"); },
                       QuitLogin(&message)};
    EXPECT_FALSE(form->RunLogin(QString()));
    EXPECT_EQ(message, "Anmeldung abgebrochen.");
}

class LoggedInFormTest : public LoginTest {
  protected:
    void LogInForm() {
        server.Account("anna", "Passwort-1");
        WriteIni("[Server]\nUrl=" + server.Url() + "\nUser=anna\n");
        form = NewForm();
        ModalScript script{Answer("Ja"), LogIn("anna", "Passwort-1")};
        ASSERT_TRUE(form->RunLogin(QString()));
        // From here on ticks also come from the event loop while a test waits. A test that must
        // decide when a tick runs stops the timer.
        Parts(*form).tmrRefresh->start();
    }
    // As a member of the derived class it is destroyed before the server and the settings folder
    // it uses.
    std::unique_ptr<TfrmClient> form;
};

TEST_F(LoggedInFormTest, LostConnectionLeadsBackToTheLogin) {
    LogInForm();
    form->tmrRefreshTimer();
    EXPECT_EQ(Parts(*form).lblUser->text(), "anna");
    EXPECT_EQ(Parts(*form).lblRole->text(), "Administrator");
    server.Control({{"cmd", "drop"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Client().LoggedIn(); }, 5000));
    QString message;
    // Must exist before the tick, because the tick itself opens the login dialog and does not
    // return until that is closed.
    ModalScript script{QuitLogin(&message)};
    form->tmrRefreshTimer();
    EXPECT_EQ(message, "Die Verbindung zum Server wurde getrennt.");
    EXPECT_FALSE(form->isVisible());  // quitting the login closes the window
    EXPECT_EQ(Parts(*form).lblFooter->text(), " Nicht angemeldet");
}

TEST_F(LoggedInFormTest, LogPanelKeepsTheNewestTwoThousandLines) {
    LogInForm();
    // In batches the server passes on whole; the panel trims after each tick.
    for (int first = 1; first <= 2005; first += 401) {
        // Gives five batches of 401 lines: 1 to 401, 402 to 802, and so on up to 1605 to 2005.
        const int last = std::min(first + 400, 2005);
        for (int i = first; i <= last; ++i)
            server.Control({{"cmd", "log"}, {"text", "Zeile " + std::to_string(i)}});
        const QString end = "Zeile " + QString::number(last);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                form->tmrRefreshTimer();
                return Parts(*form).memLog->toPlainText().endsWith(end);
            },
            10000));
    }
    const QStringList lines = Parts(*form).memLog->toPlainText().split('\n');
    EXPECT_EQ(lines.size(), 2000);
    EXPECT_TRUE(lines.front().endsWith("Zeile 6")) << lines.front().toStdString();
    // Qt counts the closing paragraph separator as a character, so the last cursor position is one
    // less: the panel stays at its end.
    EXPECT_EQ(Parts(*form).memLog->textCursor().position(),
              Parts(*form).memLog->document()->characterCount() - 1);
}

// A flood of notices: the first three of a tick become boxes that show the server's words
// literally, the rest land in the log panel.
TEST_F(LoggedInFormTest, NoticesShowAtMostThreeBoxesPerTickTheRestAsLogLines) {
    LogInForm();
    Parts(*form).tmrRefresh->stop();  // the test runs the tick itself, once everything has arrived
    const int kNotices = 10;
    server.Control({{"cmd", "notice"}, {"text", "<b>Erste</b> Meldung"}, {"ok", true}});
    server.Control({{"cmd", "notice"}, {"text", "Zweite Meldung"}, {"ok", false}});
    for (int i = 3; i <= kNotices; ++i)
        server.Control({{"cmd", "notice"}, {"text", "Meldung " + std::to_string(i)}, {"ok", true}});
    server.Control({{"cmd", "log"}, {"text", "Ende"}});  // comes after the notices on the same connection
    // Waits by reading the log directly instead of ticking, since a tick would already show the
    // notices that have arrived so far.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::vector<std::string> lines;
        return form->Client().TakeLog(lines) && lines.back().ends_with("Ende");
    }));
    struct Shown {
        QString caption, text;
        QMessageBox::Icon icon;
        Qt::TextFormat format;
    };
    std::vector<Shown> shown;
    const ModalScript::Step look = [&](QWidget* w) {
        auto* box = static_cast<QMessageBox*>(w);
        shown.push_back({box->windowTitle(), box->text(), box->icon(), box->textFormat()});
        ClickButton(w, "OK");
    };
    // One step more than the boxes expected: a fourth box would use it up, so the one step left
    // over proves the limit.
    ModalScript script{look, look, look, look};
    form->tmrRefreshTimer();
    EXPECT_EQ(script.Left(), 1u);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "<b>Erste</b> Meldung");
    EXPECT_EQ(shown[0].format, Qt::PlainText);
    EXPECT_EQ(shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(shown[1].text, "Zweite Meldung");
    EXPECT_EQ(shown[1].icon, QMessageBox::Critical);
    EXPECT_EQ(shown[2].text, "Meldung 3");
    for (const Shown& box : shown) EXPECT_EQ(box.caption, "KVN-Server");
    const QString log = Parts(*form).memLog->toPlainText();
    for (int i = 4; i <= kNotices; ++i)
        EXPECT_TRUE(log.contains("KVN-Server: Meldung " + QString::number(i))) << i;
    // A notice shown in a box is not logged as well. This holds only while kNotices is below 30,
    // because "Meldung 30" would contain the text too.
    EXPECT_FALSE(log.contains("Meldung 3"));
}

TEST_F(LoggedInFormTest, ClosingAsksAboutOpenDialInConnections) {
    LogInForm();
    server.Control({{"cmd", "connect"}, {"customer", "Kanzlei Roth & Partner"}});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Adds one for each target in dial-in mode; the wait ends when there are two, matching
            // the two entries expected in the question.
            int dialIns = 0;
            for (const auto& t : form->Client().GetTargets()) dialIns += t.mode == "dialin";
            return dialIns >= 2;
        },
        5000));
    // Marks this customer as opened by the user, which gives its entry the suffix "(von dir
    // geöffnet)".
    form->Areas().ViewContext().AddOpenedCustomer("Praxis Dr. Lange");
    QStringList items;
    std::vector<bool> ticked;
    auto look = [&](QWidget* w) {
        items.clear();
        ticked.clear();
        auto* list = w->findChild<QListWidget*>();
        for (int i = 0; i < list->count(); ++i) {
            items << list->item(i)->text();
            ticked.push_back(list->item(i)->checkState() == Qt::Checked);
        }
    };
    {
        ModalScript script{[&](QWidget* w) {
            look(w);
            ClickButton(w, "Abbrechen");
        }};
        // Cancelling the question refuses the close, so the window stays open and the second half
        // of the test can close it again.
        EXPECT_FALSE(form->close());
    }
    EXPECT_TRUE(form->isVisible());
    items.sort();
    EXPECT_EQ(items, QStringList({"Kanzlei Roth & Partner",
                                  QString::fromUtf8("Praxis Dr. Lange   (von dir geöffnet)")}));
    // After the sort, items and ticked no longer share an order, so the ticks are counted, not
    // matched to names.
    EXPECT_EQ(std::count(ticked.begin(), ticked.end(), true), 1);

    // "Nichts trennen" lets the window close without ending the dial-ins, but the client's own
    // login still ends.
    ModalScript script{[](QWidget* w) { ClickButton(w, "Nichts trennen"); }};
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->Client().LoggedIn());
}

}  // namespace
