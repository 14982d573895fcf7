// The accounts tab, the policy dialog and the own account against kvn-devserver.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>

#include "clientform/accounts/accountrows.h"
#include "clientform/accounts/accountsview.h"
#include "clientform/accounts/ownaccount.h"
#include "clientform/accounts/policydialog.h"
#include "clientform/loggedinform.h"
#include "devserver/store/timetext.h"
#include "kvnui/kvnbutton.h"

namespace {

using kvn::TAccountsView;
using kvntest::Answer;
using kvntest::ClickButton;
using kvntest::ModalScript;
using nlohmann::json;

// Fills the edits of an input dialog in order, sets its "Administrator" box (0/1; -1 leaves it)
// and presses button; keeps the explanation when asked.
ModalScript::Step Fill(QStringList values, int admin = -1, QString button = "OK", QString* text = nullptr) {
    // The step runs after Fill has returned, so everything is captured by value. text is copied as
    // a pointer: the string behind it must live until the dialog has been handled.
    return [=](QWidget* dialog) {
        const auto edits = dialog->findChildren<QLineEdit*>();
        // Stops at the shorter of the two lists: surplus values are dropped and surplus edits keep
        // their content.
        for (int i = 0; i < values.size() && i < edits.size(); ++i) edits[i]->setText(values[i]);
        // findChild gives null when the dialog has no check box, so pass 0 or 1 only for a dialog
        // that has one.
        if (admin >= 0) dialog->findChild<QCheckBox*>()->setChecked(admin == 1);
        // Read before the button is pressed, while the dialog is certainly still open.
        if (text) *text = dialog->findChildren<QLabel*>().front()->text();
        ClickButton(dialog, button);
    };
}

class AccountsViewTest : public kvntest::DemoFormTest {
  protected:
    void SetUp() override {
        DemoFormTest::SetUp();
        LogIn();
        ShowPage(Parts(*form).tsAccount);
        // The account list arrives some ticks after the login. Tests look rows up by name, so none
        // starts before anna, whose row several of them use, is in the grid.
        ASSERT_TRUE(TickUntil([this] { return Row("anna") >= 0; }));
    }
    TAccountsView& View() { return form->Areas().AccountsView(); }
    kvn::TKvnGrid& Grid() { return *View().grid; }
    // The account's grid row, -1 when it is not shown.
    int Row(const std::string& name) {
        for (int i = 0; i < Grid().RowCount(); ++i)
            if (Cell(i, kvn::ucName) == name) return i;
        return -1;
    }
    std::string Cell(int row, int column) {
        // row must exist: the -1 that Row returns for a missing account would become a huge index
        // here.
        return Grid().Rows()[static_cast<size_t>(row)][static_cast<size_t>(column)];
    }
    // Clicks an action icon of the account's row.
    void ClickAction(const std::string& name, int action) {
        const int row = Row(name);
        ASSERT_GE(row, 0) << name;
        // Stops at a disabled icon with the account and action in the message, instead of a later
        // wait that runs out. An ASSERT leaves just this helper; the calling test goes on.
        ASSERT_TRUE(Grid().ActionEnabled(row, action)) << name << " " << action;
        // Icons are 32 pixels apart, and the click goes 16 pixels into the chosen one: action 2 is
        // hit at 16 + 64 = 80.
        QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {},
                          InCell(Grid(), row + 1, kvn::ucActions, 16 + 32 * action));
    }
    // Ticks until the account's stored record passes check.
    // Waits until the client's state shows the account so; the grid then shows that state too
    // (it may have come after the tick that ran last).
    bool AccountBecomes(const std::string& name, const std::function<bool(const kvn::TTechUser*)>& check) {
        const bool became = TickUntil([&] {
            const kvn::TTechUserArray users = form->Client().GetUsers();
            // Stays null when no account has the name, so a check can also wait for a deletion.
            // The pointer leads into the local array and is valid only during the check.
            const kvn::TTechUser* found = nullptr;
            for (const auto& u : users)
                if (u.name == name) found = &u;
            return check(found);
        });
        form->tmrRefreshTimer();
        return became;
    }
    void AddTech(const std::string& name, bool totp = false) {
        // Created by a command to the server and not through the dialog, so no modal step is
        // needed. With totp set the account starts with a second factor, which the reset test
        // needs.
        server.Control(
            {{"cmd", "account"}, {"user", name}, {"pass", "Passwort-1"}, {"role", "tech"}, {"totp", totp}});
        ASSERT_TRUE(TickUntil([&] { return Row(name) >= 0; }));
    }
    bool NoticeSays(const QString& text) {
        // Compares whole notices, not parts of them: text must be the complete sentence with its
        // full stop.
        return TickUntil([&] { return modals.notices.contains(text); });
    }
};

TEST_F(AccountsViewTest, EachActionSendsItsRequestAndTheNextStateShowsTheEffect) {
    // A new technician, with an initial password the policy need not accept.
    QString explanation;
    // Queued before the click, because the modal dialog is handled while the click is still being
    // processed. "kurz" has four characters, fewer than the eight of the policy, and is still
    // accepted as an initial password.
    modals.Add(Fill({"bert", "kurz", "kurz"}, 0, "OK", &explanation));
    QTest::mouseClick(View().btnNewTech, Qt::LeftButton);
    EXPECT_TRUE(AccountBecomes("bert", [](auto* u) { return u && u->role == "tech"; }));
    EXPECT_TRUE(NoticeSays("Konto bert angelegt."));
    EXPECT_TRUE(explanation.contains(
        "Initialpasswort frei wählbar. Erfüllt es die Richtlinie nicht (mindestens 8 Zeichen)"))
        << explanation.toStdString();

    // New password and role.
    modals.Add(Fill({"Neu-Pass-2", "Neu-Pass-2"}, 1));
    // AccountBecomes has refreshed the grid above, so bert's row is there to be clicked.
    ClickAction("bert", kvn::uaPasswordRole);
    EXPECT_TRUE(AccountBecomes("bert", [](auto* u) { return u && u->role == "admin"; }));

    // Rights of a technician: changed ones are sent, unchanged ones not.
    AddTech("tina", true);
    modals.Add([](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Rechte – tina");
        EXPECT_EQ(dialog->size(), QSize(380, 206));
        EXPECT_TRUE(dialog->findChild<QButtonGroup*>()->button(0)->isChecked());
        // The button's id is the value that arrives as cred: 0 was checked on opening, 2 is
        // expected in the state afterwards. The check box likewise becomes cfgedit 1.
        dialog->findChild<QButtonGroup*>()->button(2)->setChecked(true);
        dialog->findChild<QCheckBox*>()->setChecked(true);
        ClickButton(dialog, "OK");
    });
    ClickAction("tina", kvn::uaRights);
    EXPECT_TRUE(AccountBecomes("tina", [](auto* u) { return u && u->cred == 2 && u->cfgedit == 1; }));
    // The state may come before the answer's notice.
    EXPECT_TRUE(NoticeSays("Rechte von tina geändert."));
    // Counted only after the notice about the changed rights has come; taken earlier, that notice
    // would fall into the part compared at the end.
    const qsizetype notices = modals.notices.size();
    modals.Add([](QWidget* dialog) { ClickButton(dialog, "OK"); });
    ClickAction("tina", kvn::uaRights);

    // An administrator's rights are not editable.
    QString info;
    modals.Add(Answer("OK", nullptr, &info));
    // Called directly and not through the icon, so the text is reached whatever actions the grid
    // offers for an administrator.
    View().EditRights("bert", "admin", 0, 0);
    EXPECT_EQ(
        info,
        "Administratoren dürfen die Zugangsdaten und App-Einstellungen der Kunden immer ansehen und ändern.");

    // Second factor reset (it switches a protection off: "Nein" is the default), unlock, delete.
    QString defaultButton;
    // The default button is read first, because Answer presses "Ja" and thereby ends the box.
    // Answer only builds a step, so it is called with the box right away.
    modals.Add([&](QWidget* box) {
        defaultButton = static_cast<QMessageBox*>(box)->defaultButton()->text();
        Answer("Ja", nullptr, &info)(box);
    });
    ClickAction("tina", kvn::uaResetFactor);
    EXPECT_EQ(defaultButton, "Nein");
    EXPECT_TRUE(AccountBecomes("tina", [](auto* u) { return u && !u->tfa; }));
    EXPECT_TRUE(info.startsWith("Zweiten Faktor von \"tina\" zurücksetzen")) << info.toStdString();
    // Five wrong passwords in a row are enough to lock the account. They go straight to the
    // server's accounts, so the client learns of the lock only through the next state.
    for (int i = 0; i < 5; ++i)
        server.Server().Accounts().CheckPassword("tina", "falsch", kvn::dev::UnixNow());
    // The lock must have reached the grid before the click below, since ClickAction insists on an
    // enabled icon.
    ASSERT_TRUE(AccountBecomes("tina", [](auto* u) { return u && u->locked; }));
    EXPECT_EQ(Cell(Row("tina"), kvn::ucStatus), "gesperrt");
    ClickAction("tina", kvn::uaUnlock);
    EXPECT_TRUE(AccountBecomes("tina", [](auto* u) { return u && !u->locked; }));
    modals.Add(Answer("Ja", nullptr, &info));
    ClickAction("tina", kvn::uaDelete);
    EXPECT_TRUE(AccountBecomes("tina", [](auto* u) { return u == nullptr; }));
    EXPECT_EQ(info,
              "Konto \"tina\" löschen? Der Techniker wird abgemeldet und kann sich nicht mehr anmelden.");
    // Only the unchanged rights dialog sent nothing: the notices after it are the three answers.
    EXPECT_TRUE(NoticeSays("Konto tina gelöscht."));
    // Compares number and order as well: a notice caused by the unchanged rights dialog would
    // stand first in this part and fail the comparison.
    EXPECT_EQ(modals.notices.mid(notices), QStringList({"Zweiter Faktor von tina zurückgesetzt.",
                                                        "Konto tina entsperrt.", "Konto tina gelöscht."}));
    // No step may be left over: one that remains means that an expected dialog never opened.
    EXPECT_EQ(modals.Left(), 0u);
}

TEST_F(AccountsViewTest, MismatchedPasswordsSendNothing) {
    QString caption, text;
    // Two steps per attempt, used in order: the first fills the input dialog, the second closes
    // the message that the mismatch brings up.
    modals.Add(Fill({"carl", "Passwort-1", "Passwort-2"}));
    modals.Add(Answer("OK", &caption, &text));
    View().NewTechnician();
    EXPECT_EQ(caption, "Konten");
    EXPECT_EQ(text, "Die beiden Passwörter stimmen nicht überein.");
    modals.Add(Fill({"Passwort-3", "Passwort-4"}));
    modals.Add(Answer("OK", &caption, &text));
    // SetPasswordAndRole takes its account from the selected row, so a row has to be selected
    // first.
    Grid().SelectIndex(Row("anna"));
    View().SetPasswordAndRole();
    EXPECT_EQ(text, "Die beiden Passwörter stimmen nicht überein.");
    // This dialog has three edits: the old password comes first and only the two new ones are
    // compared, hence the different message.
    modals.Add(Fill({"Passwort-1", "Neu-Pass-1", "Neu-Pass-2"}));
    modals.Add(Answer("OK", &caption, &text));
    form->Areas().OwnAccount().ChangeOwnPassword();
    EXPECT_EQ(text, "Die beiden neuen Passwörter stimmen nicht überein.");
    // That nothing was sent can't be waited for as an event. The pause gives a wrongly sent
    // request time to be answered, and the tick then brings its result into the form.
    QTest::qWait(300);
    form->tmrRefreshTimer();
    EXPECT_TRUE(modals.notices.isEmpty());
    EXPECT_EQ(Row("carl"), -1);
}

TEST_F(AccountsViewTest, TheGridKeepsItsRowsAndSelectionWhileNothingChangesAndFindsTheSelectionAgain) {
    AddTech("zora");
    Grid().SelectIndex(Row("zora"));
    // Several ticks with an unchanged list: refilling the grid on each of them must not lose the
    // selection.
    for (int i = 0; i < 3; ++i) form->tmrRefreshTimer();
    EXPECT_EQ(Grid().SelectedIndex(), Row("zora"));
    // A new account ahead of the selected one moves its row; the selection follows the name.
    std::string error;
    // The selected account itself goes away and comes back behind aaron. Whether or not a tick
    // sees the list without it, the wait below ends only when both rows are there.
    ASSERT_TRUE(server.Server().Accounts().Delete("zora", "anna", error)) << error;
    server.Control({{"cmd", "account"}, {"user", "aaron"}, {"pass", "Passwort-1"}, {"role", "tech"}});
    server.Control({{"cmd", "account"}, {"user", "zora"}, {"pass", "Passwort-1"}, {"role", "tech"}});
    ASSERT_TRUE(TickUntil([&] { return Row("aaron") >= 0 && Row("zora") >= 0; }));
    EXPECT_EQ(Grid().SelectedIndex(), Row("zora"));
    // The own row never offers deletion, but a client package as every row does.
    EXPECT_FALSE(Grid().ActionEnabled(Row("anna"), kvn::uaDelete));
    EXPECT_TRUE(Grid().ActionEnabled(Row("anna"), kvn::uaClientPackage));
}

TEST_F(AccountsViewTest, ABarTooNarrowForBothGroupsTakesASecondLine) {
    // The old height is passed along, so any new height comes from the bar's own layout.
    View().pnlBar->resize(1200, View().pnlBar->height());
    EXPECT_EQ(View().pnlBar->height(), 46);
    // right() is the last pixel inside the button, one less than x plus width. With a margin of 12
    // that makes 1200 - 12 - 1 = 1187.
    EXPECT_EQ(View().btnMyFactor->geometry().right(), 1200 - 12 - 1);
    View().pnlBar->resize(400, View().pnlBar->height());
    // The second line adds 36 pixels to the 46 of a single one.
    EXPECT_EQ(View().pnlBar->height(), 82);
    EXPECT_EQ(View().btnMyPassword->y(), 44);
    EXPECT_EQ(View().lblMyAccount->geometry().topLeft(), QPoint(12, 51));
}

TEST_F(AccountsViewTest, ATechnicianSeesOnlyHisOwnAccountAndNoServerTab) {
    // Taken as administrator first, so the changed captions further down are proven to come from
    // the new login.
    EXPECT_EQ(Parts(*form).pcMain->tabText(Parts(*form).pcMain->indexOf(Parts(*form).tsAccount)),
              "Techniker");
    EXPECT_EQ(Parts(*form).pcMain->tabText(Parts(*form).pcMain->indexOf(Parts(*form).tsServer)), "Server");
    // Brings up the page that is about to vanish: the window must then leave it by itself for the
    // connections.
    ASSERT_TRUE(form->ShowPage(kvn::TWindowServices::TPage::Server));
    // The same window, logged in again as a technician.
    server.Account("tom", "Passwort-1", "tech");
    // Has to be queued before Disconnect, because the login dialog appears while the ticks below
    // run.
    modals.Add([](QWidget* w) {
        auto* login = qobject_cast<kvn::TLoginDialog*>(w);
        ASSERT_NE(login, nullptr);
        login->edtUser->setText("tom");
        login->edtPassword->setText("Passwort-1");
        ClickButton(login, "Anmelden");
    });
    form->Client().Disconnect();
    // The name is checked too: LoggedIn alone could still be true for the session that is just
    // ending.
    ASSERT_TRUE(TickUntil([this] { return form->Client().LoggedIn() && form->Client().User() == "tom"; }));
    form->tmrRefreshTimer();
    EXPECT_EQ(Parts(*form).pcMain->tabText(Parts(*form).pcMain->indexOf(Parts(*form).tsAccount)), "Konto");
    // indexOf returns -1 for a page that has no tab, and tabText of -1 is empty; the empty caption
    // thus proves that the tab is gone.
    EXPECT_EQ(Parts(*form).pcMain->tabText(Parts(*form).pcMain->indexOf(Parts(*form).tsServer)), "");
    EXPECT_EQ(Parts(*form).pcMain->currentWidget(), Parts(*form).tsConn);
    // No area can bring the hidden page up.
    EXPECT_FALSE(form->ShowPage(kvn::TWindowServices::TPage::Server));
    EXPECT_EQ(Parts(*form).pcMain->currentWidget(), Parts(*form).tsConn);
    EXPECT_TRUE(form->PageShown(kvn::TWindowServices::TPage::Account));
    // isVisibleTo asks whether the grid would show if the view did. isVisible would be false for
    // every control here, as the connections page is in front.
    EXPECT_FALSE(View().grid->isVisibleTo(&View()));
    EXPECT_FALSE(View().btnNewTech->isVisibleTo(&View()));
    EXPECT_TRUE(View().btnMyPassword->isVisibleTo(&View()));
    // Without the administrator's buttons the own account's group moves to the left margin.
    EXPECT_EQ(View().lblMyAccount->x(), 12);
}

TEST_F(AccountsViewTest, ThePolicyDialogPreselectsSavesAllValuesAndWarnsOnlyWhenSwitchingOff) {
    // stored is put into the policy before the dialog opens, so a row doesn't depend on what the
    // one before it saved.
    struct Case {
        const char* stored;  // mode in the state
        int shown;           // list position
        int chosen;          // list position saved
        const char* sent;
        bool warned;
    };
    // The list positions are 0 off, 1 optional, 2 admin, 3 all. Going from optional to off warns,
    // staying at off doesn't. The last row saves "optional", which the check after the loop relies
    // on.
    const Case cases[] = {
        {"optional", 1, 0, "off", true}, {"off", 0, 0, "off", false},        {"off", 0, 3, "all", false},
        {"all", 3, 2, "admin", false},   {"admin", 2, 1, "optional", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        kvn::TPolicy p = form->Client().GetPolicy();
        p.tfa = c.stored;
        form->Client().SetPolicy(p);
        // The stored mode must be back in the client's state before the dialog opens, or the
        // preselection would show the previous row's mode.
        ASSERT_TRUE(TickUntil([&] { return form->Client().GetPolicy().tfa == c.stored; }));
        QString warning;
        modals.Add([&](QWidget* w) {
            auto* dialog = qobject_cast<kvn::TPolicyDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->cbTfa->currentIndex(), c.shown);
            EXPECT_EQ(dialog->width(), 520);
            dialog->cbTfa->setCurrentIndex(c.chosen);
            dialog->edtMinLen->setValue(12);
            dialog->chkDigit->setChecked(true);
            dialog->edtMaxAge->setValue(90);
            dialog->edtLockTries->setValue(7);
            dialog->edtLockMinutes->setValue(30);
            ClickButton(dialog, "Speichern");
        });
        // Queued only for the row that warns; in the others the step would stay in the queue and
        // meet the next row's dialog.
        if (c.warned) modals.Add(Answer("Ja", nullptr, &warning));
        form->Areas().OwnAccount().PolicyDialog();
        // warning is filled only when the box is really shown, so an empty string means that no
        // question was asked.
        EXPECT_EQ(!warning.isEmpty(), c.warned);
        ASSERT_TRUE(TickUntil([&] { return form->Client().GetPolicy().tfa == c.sent; }));
        const kvn::TPolicy saved = form->Client().GetPolicy();
        EXPECT_EQ(saved.minLen, 12);
        EXPECT_TRUE(saved.digit);
        EXPECT_EQ(saved.maxAge, 90);
        EXPECT_EQ(saved.lockTries, 7);
        EXPECT_EQ(saved.lockMinutes, 30);
    }
    // "Nein" to the warning sends nothing.
    modals.Add([](QWidget* w) {
        qobject_cast<kvn::TPolicyDialog*>(w)->cbTfa->setCurrentIndex(0);
        ClickButton(w, "Speichern");
    });
    modals.Add(Answer("Nein"));
    form->Areas().OwnAccount().PolicyDialog();
    // As nothing should arrive, time is given for a wrong request to take effect before the mode
    // is read.
    QTest::qWait(300);
    form->tmrRefreshTimer();
    EXPECT_EQ(form->Client().GetPolicy().tfa, "optional");
}

TEST_F(AccountsViewTest, TheOwnPasswordChangeShowsTheServersAnswer) {
    kvn::TPolicy p = form->Client().GetPolicy();
    // Capital letters are required from now on, so that "neu-pass-9" has a rule to break.
    p.upper = true;
    form->Client().SetPolicy(p);
    ASSERT_TRUE(TickUntil([&] { return form->Client().GetPolicy().upper; }));
    modals.notices.clear();
    // The order matters: the last row really changes the password. Placed earlier, it would make
    // "Passwort-1" wrong as the old password of the rows after it.
    const std::pair<QStringList, QString> cases[] = {
        {{"falsch", "Neu-Pass-9", "Neu-Pass-9"}, "Das bisherige Passwort stimmt nicht."},
        {{"Passwort-1", "neu-pass-9", "neu-pass-9"}, "Das Passwort erfüllt die Richtlinie nicht"},
        {{"Passwort-1", "Neu-Pass-9", "Neu-Pass-9"}, "Das Passwort ist geändert."},
    };
    for (const auto& [values, shown] : cases) {
        modals.Add(Fill(values));
        form->Areas().OwnAccount().ChangeOwnPassword();
        EXPECT_TRUE(TickUntil([&] { return !modals.notices.isEmpty(); }));
        // back() on an empty list is undefined, so the test stops here when no answer came.
        ASSERT_FALSE(modals.notices.isEmpty());
        // A part is enough here: the refusal by policy goes on after the quoted words.
        EXPECT_TRUE(modals.notices.back().contains(shown)) << modals.notices.back().toStdString();
        modals.notices.clear();
    }
}

TEST_F(AccountsViewTest, EveryPasswordFieldIsMaskedAndNothingElse) {
    struct Case {
        const char* what;
        std::function<void()> open;
        std::vector<bool> masked;  // per edit, in order
    };
    const Case cases[] = {
        {"new technician", [this] { View().NewTechnician(); }, {false, true, true}},
        {"password and role",
         [this] {
             Grid().SelectIndex(Row("anna"));
             View().SetPasswordAndRole();
         },
         {true, true}},
        {"own password", [this] { form->Areas().OwnAccount().ChangeOwnPassword(); }, {true, true, true}},
        {"own second factor", [this] { form->Areas().OwnAccount().OwnSecondFactor(); }, {true}},
    };
    for (const Case& c : cases) {
        std::vector<bool> masked;
        // masked starts empty for each case, so a dialog that never opens fails the comparison
        // just as one with an edit too many or too few.
        modals.Add([&masked](QWidget* dialog) {
            for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
                masked.push_back(edit->echoMode() == QLineEdit::Password);
            // Cancelled, so no case changes an account and the next one finds the same state.
            ClickButton(dialog, "Abbrechen");
        });
        c.open();
        EXPECT_EQ(masked, c.masked) << c.what;
    }
}

}  // namespace
