// The English walk: the GUI flows the other tests drive, run with "Sprache=en", and every visible
// text of every window that opens judged by a German detector.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <ctime>
#include <deque>
#include <iostream>

#include "clientform/accounts/accountrows.h"
#include "clientform/accounts/accountsview.h"
#include "clientform/accounts/ownaccount.h"
#include "clientform/credentials/credentialsarea.h"
#include "clientform/credentials/credentialsdialog.h"
#include "clientform/credentials/recoverykeydialog.h"
#include "clientform/credentials/zkapprovalsdialog.h"
#include "clientform/credentials/zkrotationdialog.h"
#include "clientform/customers/customerlist.h"
#include "clientform/customers/customerlog.h"
#include "clientform/customers/customerlogdialog.h"
#include "clientform/customers/customermaintenance.h"
#include "clientform/customers/dialindialog.h"
#include "clientform/loggedinform.h"
#include "clientform/server/proxysettings.h"
#include "clientform/server/serverview.h"
#include "devserver/store/totp.h"
#include "germanwalk.h"
#include "kvncryptb/random.h"
#include "kvnui/qtext.h"

namespace {

using kvn::TQ;
using kvntest::ClickButton;
using kvntest::TGermanWalk;

// What the server sends in the demo world: customer, pairing, target and account names, and the
// app's own diagnosis of a customer PBX.
const QStringList kServerNames = {
    "Autohaus Berger",
    "Praxis Dr. Lange",
    "Stadtwerke Nordheim",
    "Hotel Seeblick",
    "Kanzlei Roth & Partner",
    QString::fromUtf8("Bäckerei Sommer"),
    "Drucker",
    "anna",
    "tina",
    "tom",
    "PC-B / tom",
};

// The code an authenticator app shows now for the account's secret.
std::string CodeOf(const nlohmann::json& account) {
    std::string secret;
    EXPECT_TRUE(kvn::dev::Base32Decode(account.value("secret", ""), secret));
    return kvn::dev::TotpCode(secret, std::time(nullptr) / 30);
}

// Answers each modal window as it opens: the walk looks at it first, then the next step runs;
// without a step the window is closed the way Escape would close it.
class TWalkAnswers {
  public:
    using Step = std::function<void(QWidget*)>;
    explicit TWalkAnswers(TGermanWalk& walk) : walk_(walk) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(10);
    }
    void Add(Step step) { steps_.push_back(std::move(step)); }
    size_t Left() const { return steps_.size(); }

    static void Close(QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            QAbstractButton* button = box->escapeButton();
            if (!button) button = box->defaultButton();
            if (!button) button = box->buttons().front();
            return button->click();
        }
        if (auto* dialog = qobject_cast<QDialog*>(w)) return dialog->reject();
        w->close();
    }

  private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == handled_) return;
        QPointer<QWidget> below = handled_;
        handled_ = modal;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            QObject::connect(dialog, &QDialog::finished, &timer_, [this, below] { handled_ = below; });
        walk_.Look();
        if (steps_.empty()) return Close(modal);
        Step step = std::move(steps_.front());
        steps_.pop_front();
        step(modal);
    }
    TGermanWalk& walk_;
    std::deque<Step> steps_;
    QPointer<QWidget> handled_;
    QTimer timer_;
};

class EnglishWalkTest : public kvntest::DemoFormTest {
  protected:
    void TearDown() override {
        DemoFormTest::TearDown();
        kvn::SetLanguage("de");
    }
    void WriteIni(const std::string& url, const std::string& user, const std::string& more = "") {
        dir.Write("kvnclient.ini",
                  "[Server]\nUrl=" + url + "\nUser=" + user + "\n" + more + "[Client]\nSprache=en\n");
    }
    void NewForm() {
        form = std::make_unique<kvn::TfrmClient>(dir.path(), kvn::TfrmClient::TStart::NoLogin);
        form->showNormal();
        form->resize(1420, 1000);
        ASSERT_TRUE(kvn::IsEnglish());
    }
    static TWalkAnswers::Step LogInAs(const QString& user, const QString& password) {
        return [=](QWidget* w) {
            auto* login = qobject_cast<kvn::TLoginDialog*>(w);
            ASSERT_NE(login, nullptr);
            login->edtUser->setText(user);
            login->edtPassword->setText(password);
            ClickButton(login, TQ("Anmelden"));
        };
    }
    static TWalkAnswers::Step Press(const std::string& german) {
        return [=](QWidget* w) { ClickButton(w, TQ(german)); };
    }
    // Fills the single field of an input dialog (a code, a password) and confirms.
    static TWalkAnswers::Step EnterCode(const QString& code) {
        return [=](QWidget* w) {
            w->findChild<QLineEdit*>()->setText(code);
            ClickButton(w, TQ("OK"));
        };
    }
    // Looks at the window once it has what it waits for (a list the server sends), then closes it.
    template <class TDialog>
    TWalkAnswers::Step LookWhenLoaded(std::function<bool(TDialog&)> loaded) {
        return [this, loaded](QWidget* w) {
            auto* dialog = qobject_cast<TDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(QTest::qWaitFor([&] { return loaded(*dialog); }, 10000));
            walk.Look();
            TWalkAnswers::Close(w);
        };
    }
    // Logged in as the administrator anna, on the demo world.
    void LogInEnglish() {
        server.Account("anna", "Passwort-1");
        WriteIni(server.Url(), "anna");
        NewForm();
        answers.Add(Press("Ja"));
        answers.Add(LogInAs("anna", "Passwort-1"));
        ASSERT_TRUE(form->RunLogin(QString()));
        Parts(*form).tmrRefresh->start(std::chrono::hours(1));
        ASSERT_TRUE(TickUntil([&] { return Customers().VisibleCount() == 6; }));
    }
    // Runs action; each window it opens is looked at and closed, then the main window as well.
    void Open(const std::function<void()>& action) {
        action();
        QApplication::processEvents();
        walk.Look();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    void ClickGridAction(kvn::TKvnGrid& grid, int row, int column, int action) {
        const QRect cell = grid.CellRect(row + 1, column);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                          QPoint(cell.left() + 6 + 32 * action + 14, cell.center().y()));
    }
    int RowOf(kvn::TKvnGrid& grid, int column, const std::string& text) {
        for (int i = 0; i < grid.RowCount(); ++i)
            if (grid.Rows()[static_cast<size_t>(i)][static_cast<size_t>(column)] == text) return i;
        return -1;
    }
    void Report() {
        RecordProperty("windows", static_cast<int>(walk.Windows()));
        RecordProperty("texts", static_cast<int>(walk.Texts()));
        RecordProperty("german", static_cast<int>(walk.Finds().size()));
        std::cout << "English walk: " << walk.Windows() << " windows, " << walk.Texts() << " texts, "
                  << walk.Finds().size() << " German\n";
        for (const QString& window : walk.WindowNames())
            std::cout << "  window " << window.toStdString() << "\n";
        std::cout << walk.Report();
        EXPECT_TRUE(walk.Finds().empty()) << walk.Report();
        // Captions stay the dialogs' own: no application display name is appended by the window system.
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    }

    TGermanWalk walk{kServerNames};
    TWalkAnswers answers{walk};
};

// The first-time set-up with mismatched passwords, a failed connect, the first-connection question
// refused and accepted, wrong passwords up to the lock-out, the changed-key questions and the second
// factor with a wrong code.
TEST_F(EnglishWalkTest, LoginFlows) {
    {
        kvntest::TestDevServer fresh;  // waits for its first administrator
        WriteIni(fresh.Url(), "");
        NewForm();
        answers.Add(Press("Ja"));
        answers.Add([&](QWidget* w) {
            auto* setup = qobject_cast<kvn::TSetupDialog*>(w);
            ASSERT_NE(setup, nullptr);
            setup->edtCode->setText(QString::fromStdString(fresh.SetupCode()));
            setup->edtPassword->setText("Geheim-123");
            setup->edtPassword2->setText("Geheim-124");
            ClickButton(setup, TQ("Einrichten"));
        });
        answers.Add(Press("Beenden"));  // after looking at the mismatch message
        EXPECT_FALSE(form->RunLogin(QString()));
        EXPECT_EQ(answers.Left(), 0u);
    }
    const nlohmann::json account =
        server.Control({{"cmd", "account"}, {"user", "tom"}, {"pass", "Passwort-1"}, {"totp", true}});
    server.Account("tina", "Passwort-1");
    WriteIni("ws://127.0.0.1:1/kvn-tech", "tina");
    NewForm();
    answers.Add([&](QWidget* w) {  // "not reachable"
        auto* login = qobject_cast<kvn::TLoginDialog*>(w);
        ASSERT_NE(login, nullptr);
        login->edtServer->setText(QString::fromStdString(server.Url()));
        LogInAs("tina", "falsch")(w);
    });
    answers.Add(Press("Nein"));              // first connection: not confirmed
    answers.Add(LogInAs("tina", "falsch"));  // shows the refusal of the fingerprint
    answers.Add(Press("Ja"));                // first connection: confirmed
    for (int i = 0; i < 5; ++i) answers.Add(LogInAs("tina", "falsch"));  // wrong password, then locked
    answers.Add(Press("Beenden"));
    EXPECT_FALSE(form->RunLogin(QString()));
    EXPECT_EQ(answers.Left(), 0u);

    // Another key under the known address, then the second factor.
    WriteIni(server.Url(), "tom", "[Known]\n" + server.Url() + "=" + std::string(64, 'a') + "\n");
    NewForm();
    const std::string code = CodeOf(account);
    answers.Add(Press("Ja"));  // another server: trust it
    answers.Add(Press("Ja"));  // and confirm its fingerprint
    answers.Add(LogInAs("tom", "Passwort-1"));
    answers.Add(EnterCode(code == "000000" ? "111111" : "000000"));
    answers.Add(EnterCode(QString::fromStdString(code)));
    ASSERT_TRUE(form->RunLogin(QString()));
    EXPECT_EQ(answers.Left(), 0u);
    Report();
}

// The zero-knowledge set-up, a technician's PC asking, the approvals list and the credentials.
TEST_F(EnglishWalkTest, VaultAndZeroKnowledge) {
    server.Control({{"cmd", "zk-mode"}, {"mode", "init"}});
    const nlohmann::json anna = server.Control(
        {{"cmd", "account"}, {"user", "anna"}, {"pass", "Passwort-1"}, {"role", "admin"}, {"totp", true}});
    const nlohmann::json tom = server.Control(
        {{"cmd", "account"}, {"user", "tom"}, {"pass", "Passwort-1"}, {"role", "tech"}, {"totp", true}});
    WriteIni(server.Url(), "anna");
    NewForm();
    answers.Add(Press("Ja"));
    answers.Add(LogInAs("anna", "Passwort-1"));
    answers.Add(EnterCode(QString::fromStdString(CodeOf(anna))));
    ASSERT_TRUE(form->RunLogin(QString()));
    Parts(*form).tmrRefresh->start(std::chrono::hours(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Client().GetZkState() == "init"; }));

    answers.Add([](QWidget* w) {  // the recovery key, kept
        auto* d = qobject_cast<kvn::TRecoveryKeyDialog*>(w);
        ASSERT_NE(d, nullptr);
        d->chkKept->setChecked(true);
        QMetaObject::invokeMethod(d->btnZkRecOk, "click", Qt::QueuedConnection);
    });
    form->tmrRefreshTimer();
    ASSERT_TRUE(TickUntil([&] { return form->Client().HasDataKey(); }));

    kvn::TTechClient pc(0);
    std::string key, error;
    ASSERT_TRUE(pc.Connect(server.Url(), key, error)) << error;
    pc.Login("tom", "Passwort-1", error);
    ASSERT_TRUE(pc.LoginCode(CodeOf(tom), error)) << error;
    pc.SetDeviceKey(kvn::RandomHex(32), "PC-B / tom");
    const auto bothPcs = LookWhenLoaded<kvn::TZkApprovalsDialog>(
        [](kvn::TZkApprovalsDialog& d) { return d.grid->RowCount() == 2; });
    answers.Add(Press("Ja"));  // "1 PC(s) waiting …": the list opens
    answers.Add(bothPcs);
    ASSERT_TRUE(TickUntil([&] { return form->Areas().Credentials().ZkPendingShown == 1; }));
    answers.Add(bothPcs);
    Open([&] { form->Areas().Credentials().ZkApprovalsDialog(); });
    Open([&] { form->Areas().Credentials().OpenCredentials("Autohaus Berger"); });

    // Revoking tom's approved PC up to the list of PCs that keep the key (cancelled there).
    ASSERT_TRUE(form->Client().ZkApprove(pc.GetDevicePub(), nullptr, error)) << error;
    ASSERT_TRUE(QTest::qWaitFor([&] { return pc.HasDataKey(); }));
    QPointer<kvn::TZkApprovalsDialog> list;
    answers.Add([&](QWidget* w) {
        list = qobject_cast<kvn::TZkApprovalsDialog*>(w);
        ASSERT_NE(list, nullptr);
        list->grid->SelectIndex(RowOf(*list->grid, 0, "tom"));
        QMetaObject::invokeMethod(list->btnRevoke, "click", Qt::QueuedConnection);
    });
    answers.Add(Press("Ja"));
    answers.Add([&](QWidget* w) {
        auto* keep = qobject_cast<kvn::TZkRotationDialog*>(w);
        ASSERT_NE(keep, nullptr);
        keep->reject();
        QMetaObject::invokeMethod(list, "reject", Qt::QueuedConnection);
    });
    Open([&] { form->Areas().Credentials().ZkApprovalsDialog(); });

    // The server says zero knowledge is off behind this PC's back: the warning, then the dialog's note.
    form->Client().Dispatch(R"({"mt":"zk","state":"off"})");
    Open([&] { form->tmrRefreshTimer(); });
    bool credentials = false;
    answers.Add([&](QWidget* w) {
        credentials = qobject_cast<kvn::TCredentialsDialog*>(w) != nullptr;
        TWalkAnswers::Close(w);
    });
    Open([&] { form->Areas().Credentials().OpenCredentials("Autohaus Berger"); });
    EXPECT_TRUE(credentials);
    EXPECT_EQ(answers.Left(), 0u);
    pc.Disconnect();
    Report();
}

// Every tab and the dialogs of its buttons and row actions.
TEST_F(EnglishWalkTest, TabsAndTheirDialogs) {
    LogInEnglish();
    server.Account("tina", "Passwort-1", "tech");
    server.Control({{"cmd", "connect"}, {"customer", "Kanzlei Roth & Partner"}});
    ASSERT_TRUE(TickUntil([&] { return Connections().VisibleCount() >= 3; }));

    // Connections.
    ShowPage(Parts(*form).tsConn);
    walk.Look();
    Open([&] {
        QTest::mouseClick(Connections().grid->viewport(), Qt::LeftButton, {},
                          InCell(*Connections().grid, 1, 2));
        QTest::mouseClick(Connections().btnDisconnect, Qt::LeftButton);
    });
    Open([&] {
        kvn::ConfirmOpenDialIns(form->Client(), *form, form->Areas().ViewContext().openedCustomers,
                                TQ("Abmelden"));
    });

    // Customers: the detail panel of each customer and every action of its row.
    ShowPage(Parts(*form).tsDial);
    kvn::TKvnGrid& customers = *Customers().grid;
    for (int row = 0; row < customers.RowCount(); ++row) {
        QTest::mouseClick(customers.viewport(), Qt::LeftButton, {}, InCell(customers, row + 1, 3));
        walk.Look();
        for (int action = kvn::acCredentials; action < kvn::acDelete; ++action)
            if (customers.ActionEnabled(row, action))
                Open([&] { ClickGridAction(customers, row, kvn::cuActions, action); });
    }
    for (int row = 0; row < Customers().VisibleCount(); ++row)
        if (Customers().VisibleDialRow(row).IsPair)
            QTest::mouseClick(customers.viewport(), Qt::LeftButton, {}, InCell(customers, row + 1, 3));
    Open([&] { QTest::mouseClick(Customers().btnDialApprove, Qt::LeftButton); });
    Open([&] { form->Areas().Maintenance().EditCustomerName("Hotel Seeblick"); });
    Open([&] { form->Areas().Maintenance().MoveBackend(""); });
    // Entries in the server's words, as its own handlers write them.
    for (const auto& [kind, text] : std::vector<std::pair<std::string, std::string>>{
             {"verbindung", "Ziel PBX geöffnet"},
             {"verbindung", "Verbindung beendet (Dauer 00:05:12)"},
             {"aenderung", "Einstellungen geändert: callerCheck"},
             {"aenderung", "Gekoppelt (Prüfcode 482913)"}})
        server.Control({{"cmd", "custlog-add"},
                        {"customer", "Autohaus Berger"},
                        {"kind", kind},
                        {"user", "anna"},
                        {"text", text}});
    answers.Add(LookWhenLoaded<kvn::TCustomerLogDialog>([](kvn::TCustomerLogDialog& d) {
        return d.Phase() == kvn::TCustomerLogDialog::phIdle && d.ShownRows().size() >= 4;
    }));
    Open([&] { form->Areas().CustomerLog().CustomerLogDialog("Autohaus Berger", "K-1001"); });

    // Accounts.
    ShowPage(Parts(*form).tsAccount);
    kvn::TKvnGrid& accounts = *form->Areas().AccountsView().grid;
    ASSERT_TRUE(TickUntil([&] { return RowOf(accounts, kvn::ucName, "tina") >= 0; }));
    walk.Look();
    Open([&] { QTest::mouseClick(form->Areas().AccountsView().btnNewTech, Qt::LeftButton); });
    form->SavePathAsker = [&](const QString&, const QString&, const QString& proposed) {
        return QString::fromStdString(dir.File(proposed.toStdString()));
    };
    for (int action = kvn::uaPasswordRole; action < kvn::uaActionCount; ++action) {
        const int row = RowOf(accounts, kvn::ucName, "tina");
        if (accounts.ActionEnabled(row, action))
            Open([&] { ClickGridAction(accounts, row, kvn::ucActions, action); });
    }
    Open([&] { form->Areas().OwnAccount().PolicyDialog(); });
    Open([&] { form->Areas().OwnAccount().ChangeOwnPassword(); });
    answers.Add(EnterCode("Passwort-1"));  // the password; the set-up with its QR code follows
    Open([&] { form->Areas().OwnAccount().OwnSecondFactor(); });

    // Server: every button of every row.
    ShowPage(Parts(*form).tsServer);
    ASSERT_TRUE(TickUntil([&] {
        return !form->Areas().ServerView().Row(kvn::TServerView::arPolicy).lines[0]->text().isEmpty();
    }));
    walk.Look();
    for (int row = 0; row < kvn::TServerView::arAreaCount; ++row)
        for (auto* button : form->Areas().ServerView().Row(row).buttons)
            if (button && button->isVisible() && button->isEnabled())
                Open([&] { QTest::mouseClick(button, Qt::LeftButton); });
    Open([&] { form->Areas().Proxy().ProxyStatusDialog(); });

    // Whatever the server said meanwhile.
    TickUntil([] { return false; }, 1000);
    walk.Look();
    Report();
}

}  // namespace
