// The customers tab's maintenance against kvn-devserver: the app settings dialog's inputs, each
// action's effect in the next states, rights, and the app package download.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "clientform/customers/appsettingsdialog.h"
#include "clientform/customers/customermaintenance.h"
#include "clientform/loggedinform.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/kvnbutton.h"

namespace {

namespace fs = std::filesystem;
using kvntest::Answer;
using nlohmann::json;

// Name and address stay fixed so that the expected results can tell a changed value from the one
// the dialog was opened with. An empty appcfg stands for a customer without settings.
kvn::TTechCustomer Customer(const std::string& appcfg) {
    kvn::TTechCustomer c;
    c.name = "Autohaus Berger";
    c.url = "wss://kvn.example.net/kvn";
    c.appcfg = appcfg;
    return c;
}

TEST(AppSettingsDialog, WhatTheInputsSend) {
    const std::string cfg =
        R"({"mode":"dialin","targets":"PBX = 10.0.0.2:80","number":"+49 1","hw":"h","callerCheck":true,"callers":"1,2","maxHours":8})";
    // An empty url means the address is unchanged, an empty cfg that there are no settings to
    // send. The cfg text is compared as a whole, so the order of its keys counts too.
    const struct {
        const char* what;
        std::string appcfg;
        std::function<void(kvn::TAppSettingsDialog&)> edit;
        std::string name, url, cfg;
    } cases[] = {
        {"without settings only name and address", "", [](auto&) {}, "Autohaus Berger", "", ""},
        {"settings as they were", cfg, [](auto&) {}, "Autohaus Berger", "",
         R"({"mode":"dialin","targets":"PBX = 10.0.0.2:80","number":"+49 1","hw":"h","callerCheck":true,"callers":"1,2","maxHours":8})"},
        {"CR LF targets, trailing lines, blanks, other mode", cfg,
         [](auto& d) {
             // Line ends become a single LF and empty lines at the end are dropped, so two targets
             // remain.
             d.memTargets->setPlainText("A = 1.2.3.4:80\r\nB = 1.2.3.5:443\r\n\r\n");
             // Index 1 yields "perm", and the action test further down expects "dialin" from index
             // 2, so reordering the entries changes what is sent.
             d.cbMode->setCurrentIndex(1);
             d.edtHw->setText("  hw2 ");
             d.edtCallers->setText(" 3 ");
             d.chkCallerCheck->setChecked(false);
             // A spin box clamps to its range, so getting 72 back also shows that the range
             // reaches that far.
             d.spnMaxHours->setValue(72);
         },
         "Autohaus Berger", "",
         R"({"mode":"perm","targets":"A = 1.2.3.4:80\nB = 1.2.3.5:443","number":"+49 1","hw":"hw2","callerCheck":false,"callers":"3","maxHours":72})"},
        {"name emptied, address in other case", "",
         [](auto& d) {
             // A name of blanks only falls back to the old one, so a customer can't lose its name
             // this way.
             d.edtName->setText("  ");
             // Differs from the stored address only in upper and lower case, which counts as
             // unchanged.
             d.edtUrl->setText("WSS://KVN.example.net/kvn");
         },
         "Autohaus Berger", "", ""},
        {"new name and address trimmed", "",
         [](auto& d) {
             d.edtName->setText(" Autohaus Berger GmbH ");
             d.edtUrl->setText(" wss://neu.example.net/kvn ");
         },
         "Autohaus Berger GmbH", "wss://neu.example.net/kvn", ""},
    };
    for (const auto& c : cases) {
        kvn::TAppSettingsDialog dialog(nullptr, Customer(c.appcfg));
        // Without settings the mode can't be chosen, in line with CfgText staying empty in those
        // cases.
        EXPECT_EQ(dialog.cbMode->isEnabled(), !c.appcfg.empty()) << c.what;
        c.edit(dialog);
        EXPECT_EQ(dialog.NewName(), c.name) << c.what;
        EXPECT_EQ(dialog.NewUrl(), c.url) << c.what;
        EXPECT_EQ(dialog.CfgText(), c.cfg) << c.what;
    }
}

TEST(AppSettingsDialog, EveryLabelShowsItsWholeTextInBothLanguages) {
    for (const char* language : {"de", "en"}) {
        // The language has to be in place before the dialog is built, so each language gets a
        // dialog of its own.
        kvn::SetLanguage(language);
        kvn::LoadTable();
        kvn::TAppSettingsDialog dialog(nullptr, Customer(R"({"mode":"perm"})"));
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            // A wrapping label may be narrower than its text, so comparing widths says nothing
            // about it.
            if (label->wordWrap()) continue;
            // Compares the text's width in the label's own font with the room inside its margins.
            // The dialog is not shown here, so the sizes are those it has after construction.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                << language << ": " << label->text().toStdString();
            EXPECT_LE(label->geometry().right(), dialog.width()) << label->text().toStdString();
        }
    }
    // Later tests in the same process compare German texts.
    kvn::SetLanguage("de");
}

// Adds shortcuts to the demo form. Find reads the customers the client has received,
// SelectCustomer the rows the grid shows, so right after an action either may still give the old
// picture; the tests therefore poll with TickUntil.
class MaintenanceTest : public kvntest::DemoFormTest {
  protected:
    kvn::TCustomerMaintenance& Maintenance() { return form->Areas().Maintenance(); }
    // Hands out a copy, which stays usable when later states arrive. The comparison is exact,
    // unlike the lookup in EditAppSettings.
    std::optional<kvn::TTechCustomer> Find(const std::string& name) {
        for (const kvn::TTechCustomer& c : form->Client().GetCustomers())
            if (c.name == name) return c;
        return std::nullopt;
    }
    bool SelectCustomer(const std::string& name) {
        // Refreshes by hand first, so the search runs over current rows instead of depending on
        // when the timer last fired.
        form->tmrRefreshTimer();
        for (int i = 0; i < Customers().VisibleCount(); ++i)
            if (Customers().VisibleDialRow(i).Customer.name == name) {
                Customers().grid->SelectIndex(i);
                return true;
            }
        return false;
    }
};

// The steps share one login and build on each other's results. Answers to modal windows are queued
// before the call that opens them, because that call returns only after the windows are closed.
TEST_F(MaintenanceTest, EachActionShowsItsEffectInTheNextStates) {
    LogIn();
    // The actions look the customer up in the state, which may come after the login.
    ASSERT_TRUE(TickUntil([&] { return Find("Autohaus Berger").has_value(); }));
    Maintenance().RoleChanged();
    // Asks isHidden rather than isVisible, since a button on a tab that isn't in front is not
    // visible even when it is allowed.
    EXPECT_FALSE(Maintenance().btnMoveAll->isHidden());

    // App settings: pending, then taken over by the connected demo app.
    modals.Add([](QWidget* w) {
        auto* dialog = qobject_cast<kvn::TAppSettingsDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->cbMode->setCurrentIndex(2);
        dialog->btnSave->click();
    });
    // Written in lower case on purpose: the action finds the customer regardless of case.
    Maintenance().EditAppSettings("autohaus berger");
    // The new mode alone is not enough; cfgpending must clear as well, which tells that the app
    // has taken the settings over.
    EXPECT_TRUE(TickUntil([&] {
        auto c = Find("Autohaus Berger");
        return c && kvn::JsonText(c->appcfg, "mode") == "dialin" && !c->cfgpending;
    }));

    // A PBX without app is renamed; an unchanged name sends nothing.
    modals.Add([](QWidget* w) { kvntest::ClickButton(w, "OK"); });
    Maintenance().EditCustomerName("Hotel Seeblick");
    modals.Add([](QWidget* w) {
        // The blanks must be trimmed, as the wait below looks for the name without them.
        for (QLineEdit* e : w->findChildren<QLineEdit*>()) e->setText(" Hotel am See ");
        kvntest::ClickButton(w, "OK");
    });
    Maintenance().EditCustomerName("Hotel Seeblick");
    EXPECT_TRUE(TickUntil([&] { return Find("Hotel am See").has_value(); }));

    // App update: sent, then updated with the version raised.
    ASSERT_TRUE(SelectCustomer("Autohaus Berger"));
    QString question;
    modals.Add(Answer("Ja", nullptr, &question));
    Maintenance().StartAppUpdate();
    EXPECT_EQ(question.toStdString(),
              "Die App bei „Autohaus Berger“ von 1.12.3 (13r3) auf 1.12.4 (13r3) aktualisieren?\r\n\r\nDie "
              "App stellt "
              "dazu im AP Manager des Kunden kurz die App-Store-URL auf diesen KVN-Server um, lässt sich vom "
              "AP Manager "
              "aktualisieren und stellt die URL danach zurück. Die App startet dabei neu; eine laufende "
              "Fernwartung zu "
              "diesem Kunden wird kurz unterbrochen.");
    // The note passes through two values and the later one replaces this one, so this wait has to
    // come before the next.
    EXPECT_TRUE(TickUntil([&] { return Find("Autohaus Berger")->updnote == "an die App gesendet"; }));
    EXPECT_TRUE(TickUntil(
        [&] {
            auto c = Find("Autohaus Berger");
            return c->appver == "1.12.4" && c->updnote == "aktualisiert von 1.12.3 auf 1.12.4 (13r3)";
        },
        8000));

    // Moving: a web address is refused, an empty field withdraws without asking, one customer alone.
    const struct {
        // Empty means all customers, a name only that one. The rows run in order on the same
        // server: the third withdraws what the second set, so the fourth starts without a pending
        // move.
        std::string customer, typed;
        bool asked;
        std::string move;  // of Praxis Dr. Lange afterwards
    } moves[] = {
        {"", "https://neu.example.net", false, ""},
        {"", "wss://neu.example.net/kvn", true, "wss://neu.example.net/kvn"},
        {"", "", false, ""},
        {"Praxis Dr. Lange", " WS://lan.example:8080/kvn ", true, "WS://lan.example:8080/kvn"},
    };
    for (const auto& m : moves) {
        modals.Add([&](QWidget* w) {
            for (QLineEdit* e : w->findChildren<QLineEdit*>()) e->setText(QString::fromStdString(m.typed));
            kvntest::ClickButton(w, "OK");
        });
        QString text;
        // Answers are used in the order they were added: first the input window, then either the
        // error message or the question.
        if (m.typed.starts_with("https")) modals.Add(Answer("OK", nullptr, &text));
        if (m.asked) modals.Add(Answer("Ja"));
        Maintenance().MoveBackend(m.customer);
        // An answer left over would mean that an expected window never opened.
        EXPECT_EQ(modals.Left(), 0u) << m.typed;
        if (m.typed.starts_with("https")) {
            EXPECT_EQ(text.toStdString(), "Die Adresse muss mit ws:// oder wss:// beginnen.");
        }
        EXPECT_TRUE(TickUntil([&] { return Find("Praxis Dr. Lange")->move == m.move; })) << m.typed;
    }
    // The last move named one customer only, so this one still has the empty value from the
    // withdrawal.
    EXPECT_EQ(Find("Autohaus Berger")->move, "");
}

TEST_F(MaintenanceTest, ATechnicianWithoutTheRightIsRefused) {
    server.Account("tom", "Passwort-2", "tech");
    LogIn();
    // The form stays as LogIn set it up; only the client beneath it reconnects as tom, which is
    // why RoleChanged has to be called afterwards.
    form->Client().Disconnect();
    std::string key, error;
    ASSERT_TRUE(form->Client().Connect(server.Url(), key, error));
    ASSERT_TRUE(form->Client().Login("tom", "Passwort-2", error)) << error;
    Maintenance().RoleChanged();
    EXPECT_TRUE(Maintenance().btnMoveAll->isHidden());
    QString text;
    // Only a message box is prepared: the refusal has to appear in place of the settings dialog.
    modals.Add(Answer("OK", nullptr, &text));
    Maintenance().EditAppSettings("Autohaus Berger");
    EXPECT_EQ(text.toStdString(),
              "Zum Ändern der App-Einstellungen fehlt dir die Berechtigung (vergibt ein Administrator).");
    // The server refuses what the dialogs would not offer.
    form->Client().MoveCustomer("", "wss://x.example/kvn");
    // Starts as true, so only the server's answer can make it false. WaitResult returning true
    // means that an answer came, not that the move was accepted.
    bool ok = true;
    ASSERT_TRUE(form->Client().WaitResult(ok, error, 5000));
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Nur Administratoren dürfen Kunden umziehen lassen.");
}

TEST_F(MaintenanceTest, AppPackagesMenuAndDownload) {
    LogIn();
    ASSERT_TRUE(TickUntil([&] { return form->Client().GetApps().size() == 2; }));  // from the state
    Maintenance().ShowAppPackages();
    QStringList captions;
    // Collects the captions while the menu is open. Their order matters, as SaveAppPackage takes
    // the position: 0 is the package for 13r2, 1 the one for 13r3.
    for (QAction* a : Maintenance().mnuAppPackages->actions()) captions << a->text();
    Maintenance().mnuAppPackages->hide();
    EXPECT_EQ(captions,
              (QStringList{"für 13r2   App 1.12.4   (0.1 MB)", "für 13r3   App 1.12.4   (0.1 MB)"}));

    kvntest::TempDir target;
    const std::string path = target.File("paket.zip");
    QStringList proposals;
    // Stands in for the file dialog and records what it would have been given, so the caption,
    // filter and proposed name can be checked below.
    form->SavePathAsker = [&](const QString& caption, const QString& filter, const QString& proposed) {
        proposals << caption << filter << proposed;
        return QString::fromStdString(path);
    };
    QString text;
    modals.Add(Answer("OK", nullptr, &text));
    Maintenance().SaveAppPackage(0);
    EXPECT_TRUE(text.startsWith(QString::fromStdString("Gespeichert: " + path + "\r\n\r\nDie ZIP enthält")));
    // Read in binary and compared byte for byte with the saved file, so a shortened or converted
    // download would show.
    std::ifstream offered(server.DataDir() + "/apps/kvn-app_13r2_1.12.4.zip", std::ios::binary);
    EXPECT_TRUE(target.Read("paket.zip") == std::string(std::istreambuf_iterator<char>(offered), {}));
    // The .teil file beside the target must be gone after a finished download, and after a
    // cancelled one too.
    EXPECT_FALSE(fs::exists(path + ".teil"));
    EXPECT_EQ(proposals,
              (QStringList{"App-Paket speichern", "ZIP-Datei (*.zip)|*.zip", "kvn-app_13r2_1.12.4.zip"}));

    // Cancel from the progress window: an existing file at the path stays as it was.
    target.Write("paket.zip", "schon da");
    // Slows the download so that the timer, firing every 20 ms, gets to press Cancel before it is
    // complete.
    server.Control({{"cmd", "download-fault"}, {"kind", "delay"}, {"ms", 400}});
    QTimer cancel;
    // SaveAppPackage doesn't return until the download has ended, so the click has to come from a
    // timer running meanwhile. The button is tested first because the timer may fire when there is
    // no progress window.
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (Maintenance().btnPackageCancel) Maintenance().btnPackageCancel->click();
    });
    cancel.start(20);
    modals.Add(Answer("OK", nullptr, &text));
    Maintenance().SaveAppPackage(1);
    EXPECT_EQ(text.toStdString(), "Das Paket wurde nicht geladen: Abgebrochen.");
    EXPECT_TRUE(target.Read("paket.zip") == "schon da");
    EXPECT_FALSE(fs::exists(path + ".teil"));
    // Every modal window counted by the form must have been closed again, on the cancelled path as
    // well.
    EXPECT_EQ(form->ModalDepth(), 0);

    // No packages: one disabled entry.
    form->Client().ApplyState({{"mt", "state"}, {"apps", json::array()}});
    // The empty list was applied to the client directly while the server still has its packages,
    // so the menu is evidently rebuilt from the client's state on each call.
    Maintenance().ShowAppPackages();
    const auto entries = Maintenance().mnuAppPackages->actions();
    Maintenance().mnuAppPackages->hide();
    // Has to stop the test on failure, because the next lines access the first entry.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_FALSE(entries[0]->isEnabled());
    EXPECT_EQ(entries[0]->text().toStdString(),
              "Auf dem Server liegen keine App-Pakete (Ordner „apps“ neben dem KVN-Server)");
}

}  // namespace
