// The credentials dialog and the zero-knowledge administration on real windows against a real
// kvn-devserver: refusals, editing and saving, the recovery key dialog, the approvals list and the
// prompts of the refresh tick.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <ctime>

#include "clientform/credentials/credentialsarea.h"
#include "clientform/credentials/credentialsdialog.h"
#include "clientform/credentials/recoverykeydialog.h"
#include "clientform/credentials/zkapprovalsdialog.h"
#include "clientform/credentials/zkrotationdialog.h"
#include "clientform/credentials/zktexts.h"
#include "clientform/loggedinform.h"
#include "devserver/store/totp.h"
#include "kvncryptb/random.h"
#include "techclient/devicekey.h"

namespace {

using kvntest::Answer;
using kvntest::ClickButton;
using nlohmann::json;

const std::string kBerger = "Autohaus Berger";

// Clicks once the current step has returned, so a window the click opens gets the next step.
void Later(QPushButton* button) {
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
}

QString BoxText(QWidget* box) {
    return static_cast<QMessageBox*>(box)->text();
}

class VaultFormTest : public kvntest::DemoFormTest {
  protected:
    // Logs in as a new account with a second factor.
    void LogInWithFactor(const std::string& user, const std::string& role) {
        const json account = server.Control(
            {{"cmd", "account"}, {"user", user}, {"pass", "Passwort-1"}, {"role", role}, {"totp", true}});
        std::string secret;
        ASSERT_TRUE(kvn::dev::Base32Decode(account.value("secret", ""), secret));
        const QString code = QString::fromStdString(kvn::dev::TotpCode(secret, std::time(nullptr) / 30));
        dir.Write("kvnclient.ini", "[Server]\nUrl=" + server.Url() + "\nUser=" + user + "\n");
        form = std::make_unique<kvn::TfrmClient>(dir.path(), kvn::TfrmClient::TStart::NoLogin);
        form->showNormal();
        form->resize(1420, 1000);
        modals.Add(Answer("Ja"));
        modals.Add([](QWidget* w) {
            auto* login = qobject_cast<kvn::TLoginDialog*>(w);
            ASSERT_NE(login, nullptr);
            login->edtPassword->setText("Passwort-1");
            ClickButton(login, "Anmelden");
        });
        modals.Add([code](QWidget* w) {
            w->findChild<QLineEdit*>()->setText(code);
            ClickButton(w, "OK");
        });
        ASSERT_TRUE(form->RunLogin(QString()));
        Parts(*form).tmrRefresh->start(std::chrono::hours(1));
        // Waited for without ticks: a tick may already open the set-up wizard.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->Client().CredTfa(); }));
    }
    // Logs in as administrator anna with a second factor, stores Berger's text while the vault
    // waits for zero knowledge, then sets it up; the recovery key shown goes to recoveryKey.
    void SetUpZeroKnowledge(QString* recoveryKey = nullptr) {
        server.Control({{"cmd", "zk-mode"}, {"mode", "init"}});
        LogInWithFactor("anna", "admin");
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->Client().GetZkState() == "init"; }));
        std::string changed, by, error;
        ASSERT_TRUE(form->Client().SetCredentials(
            kBerger, "PBX: admin / Berger-1", [](int64_t, int64_t) { return true; }, changed, by, error));
        modals.Add([recoveryKey](QWidget* w) {
            auto* d = qobject_cast<kvn::TRecoveryKeyDialog*>(w);
            ASSERT_NE(d, nullptr);
            if (recoveryKey) *recoveryKey = d->mmZkRec->toPlainText();
            d->chkKept->setChecked(true);
            Later(d->btnZkRecOk);
        });
        modals.Add(Answer("OK"));
        form->tmrRefreshTimer();
        ASSERT_TRUE(TickUntil([&] { return form->Client().HasDataKey(); }));
    }
    // Opens the credentials dialog and hands it to step; the steps for later windows follow.
    void Open(const std::string& customer, std::function<void(kvn::TCredentialsDialog*)> step) {
        modals.Add([step](QWidget* w) {
            auto* dialog = qobject_cast<kvn::TCredentialsDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            step(dialog);
        });
        form->Areas().Credentials().OpenCredentials(customer);
    }
    // The technician "tom" (or another account) logs in with a second factor from a PC of his
    // own, which then asks for the approval.
    void TechnicianPcAsks(kvn::TTechClient& tom, const std::string& user = "tom",
                          const std::string& role = "tech") {
        std::string key, error, raw;
        const json account = server.Control(
            {{"cmd", "account"}, {"user", user}, {"pass", "Passwort-1"}, {"role", role}, {"totp", true}});
        ASSERT_TRUE(kvn::dev::Base32Decode(account.value("secret", ""), raw));
        ASSERT_TRUE(tom.Connect(server.Url(), key, error)) << error;
        tom.Login(user, "Passwort-1", error);
        ASSERT_TRUE(tom.LoginCode(kvn::dev::TotpCode(raw, std::time(nullptr) / 30), error)) << error;
        tom.SetDeviceKey(kvn::RandomHex(32), "PC-B / " + user);
    }
    std::string Stored(const std::string& customer) {
        return server.Control({{"cmd", "vault"}})["vault"]["creds"][customer].value("text", "");
    }
};

TEST(ZkTexts, StateLinesFileAndRows) {
    EXPECT_EQ(kvn::ZkStateText("off"),
              "aus – der Server verschlüsselt die Zugangsdaten mit seinem eigenen Schlüssel");
    for (const char* mode : {"init", ""})
        EXPECT_EQ(kvn::ZkStateText(mode),
                  "wird eingerichtet, sobald sich ein Administrator mit zweitem Faktor anmeldet");

    const std::string file = kvn::RecoveryKeyFileText("ws://kvn.example:8780/kvn-tech", "14.12.2026 09:30",
                                                      "anna", "  KVNZK-1234 \r\n");
    const std::string lines[] = {
        "KVN – Wiederherstellungsschlüssel für Zero Knowledge",
        "Server: ws://kvn.example:8780/kvn-tech",
        "Erstellt: 14.12.2026 09:30 von anna",
        "",
        "KVNZK-1234",
        "",
        "Sicher aufbewahren (Tresor, Passwort-Manager) und nicht auf dem KVN-Server ablegen.",
        "Damit kann ein Administrator die Zugangsdaten der Kunden wieder lesbar machen, wenn "
        "alle freigegebenen PCs verloren sind."};
    std::string expected;
    for (const std::string& line : lines) expected += line + "\r\n";
    EXPECT_EQ(file, expected);

    kvn::TZkDeviceArray devices = {
        {"aa", "anna", "PC-A", "ok", "2026-12-14 09:00:00", "anna", "2026-12-14 09:01:00",
         "AAAA-BBBB-CCCC-DDDD"},
        {"bb", "tom", "PC-B", "wait", "2026-12-14 09:05:00", "", "", "1111-2222-3333-4444"}};
    const auto rows = kvn::ZkDeviceRows(devices, "aa");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].cells,
              (std::vector<std::string>{"anna", "PC-A  (dieser PC)", "AAAA-BBBB-CCCC-DDDD", "freigegeben",
                                        "2026-12-14 09:00", "anna  2026-12-14 09:01"}));
    EXPECT_EQ(rows[1].cells[1], "PC-B");
    EXPECT_EQ(rows[1].cells[3], "wartet auf Freigabe");
    EXPECT_EQ(rows[1].cells[5], "");
    EXPECT_FALSE(rows[1].approved);
}

// After a revocation the new key goes to this PC and the PCs ticked; none is ticked at first.
TEST(ZkRotationDialog, OnlyTheTickedPcsAndThisOneKeepTheKey) {
    const kvn::TZkDeviceArray approved = {{"aa", "anna", "PC-A", "ok", "", "", "", "AAAA-BBBB-CCCC-DDDD"},
                                          {"bb", "tom", "PC-B", "ok", "", "", "", "1111-2222-3333-4444"},
                                          {"cc", "eve", "PC-C", "ok", "", "", "", "9999-8888-7777-6666"}};
    kvn::TZkRotationDialog dialog(nullptr, approved, "aa");
    ASSERT_EQ(dialog.lstPcs->count(), 3);
    EXPECT_EQ(dialog.lstPcs->item(0)->text(), "PC-A von anna – Prüfcode AAAA-BBBB-CCCC-DDDD  (dieser PC)");
    EXPECT_EQ(dialog.lstPcs->item(1)->text(), "PC-B von tom – Prüfcode 1111-2222-3333-4444");
    EXPECT_EQ(dialog.Kept(), std::vector<std::string>{"aa"});
    dialog.lstPcs->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(dialog.Kept(), (std::vector<std::string>{"aa", "bb"}));
}

TEST_F(VaultFormTest, RecoveryKeyDialogContinuesOnlyWhenTicked) {
    kvn::TRecoveryKeyDialog dialog(nullptr, "KVNZK-ABCD-1234\n", "Bitte aufbewahren",
                                   [] { return std::string(); });
    EXPECT_FALSE(dialog.btnZkRecOk->isEnabled());
    dialog.chkKept->setChecked(true);
    EXPECT_TRUE(dialog.btnZkRecOk->isEnabled());
    dialog.chkKept->setChecked(false);
    EXPECT_FALSE(dialog.btnZkRecOk->isEnabled());
    dialog.btnCopy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "KVNZK-ABCD-1234");
    EXPECT_EQ(dialog.mmZkRec->objectName(), "mmZkRec");
}

// The three refusals come before any request.
TEST_F(VaultFormTest, RefusalsWithoutRightFactorOrApproval) {
    LogIn();  // an administrator without a second factor
    QString caption, text;
    modals.Add(Answer("OK", &caption, &text));
    form->Areas().Credentials().OpenCredentials(kBerger);
    EXPECT_EQ(caption, "Zugangsdaten");
    EXPECT_TRUE(text.startsWith(
        "Die Zugangsdaten der Kunden lassen sich nur öffnen, wenn du mit dem zweiten Faktor"));

    form.reset();
    LogInWithFactor("tom", "tech");  // right 0
    modals.Add(Answer("OK", nullptr, &text));
    form->Areas().Credentials().OpenCredentials(kBerger);
    EXPECT_TRUE(text.startsWith("Für die Zugangsdaten der Kunden fehlt dir die Berechtigung."))
        << text.toStdString();

    form.reset();
    LogInWithFactor("carl", "admin");
    ASSERT_TRUE(TickUntil([&] { return !form->Client().GetZkState().empty(); }));  // the server's own first
    form->Client().Dispatch(R"({"mt":"zk","state":"on","dev":"wait","check":"","pending":0})");
    modals.Add(Answer("OK", nullptr, &text));
    form->Areas().Credentials().OpenCredentials(kBerger);
    EXPECT_TRUE(text.contains(QString::fromStdString(form->Client().GetDeviceCheckCode())))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\r\n\r\nAls Administrator kannst du diesen PC auch selbst"))
        << text.toStdString();
}

TEST_F(VaultFormTest, EditSaveReopenAndDiscard) {
    LogInWithFactor("anna", "admin");
    QString label;
    Open(kBerger, [&](kvn::TCredentialsDialog* d) {
        label = d->lblChanged->text();
        EXPECT_TRUE(d->mmCred->toPlainText().isEmpty());
        EXPECT_FALSE(d->mmCred->isUndoRedoEnabled());
        d->mmCred->insertPlainText("PBX: admin / Berger-1");
        Later(d->btnSave);
    });
    EXPECT_EQ(label, "Für diesen Kunden ist noch nichts hinterlegt.");
    ASSERT_FALSE(Stored(kBerger).empty());
    EXPECT_EQ(Stored(kBerger).find("Berger-1"), std::string::npos);

    // Reopened: the text and who changed it; closing unchanged asks nothing.
    Open(kBerger, [&](kvn::TCredentialsDialog* d) {
        label = d->lblChanged->text();
        EXPECT_EQ(d->mmCred->toPlainText(), "PBX: admin / Berger-1");
        EXPECT_FALSE(d->Modified());
        Later(d->btnCancel);
    });
    EXPECT_TRUE(label.startsWith("Zuletzt geändert am ")) << label.toStdString();
    EXPECT_TRUE(label.endsWith(" von anna")) << label.toStdString();
    EXPECT_EQ(modals.Left(), 0u);
}

TEST_F(VaultFormTest, AFailedSaveKeepsTheTextAndTheDiscardQuestionCanKeepTheDialog) {
    LogInWithFactor("anna", "admin");
    QString error, question, kept;
    modals.Add([&](QWidget* w) {
        auto* d = qobject_cast<kvn::TCredentialsDialog*>(w);
        ASSERT_NE(d, nullptr);
        d->mmCred->insertPlainText("nie gespeichert");
        std::string text;
        int32_t closed = 0;
        server.Server().World().DeleteCustomer("Hotel Seeblick", text, closed);  // the save fails
        Later(d->btnSave);
    });
    modals.Add(Answer("OK", nullptr, &error));
    modals.Add([&](QWidget* w) {  // shown again with the user's text; cancel asks, "Nein" keeps it open
        auto* d = qobject_cast<kvn::TCredentialsDialog*>(w);
        ASSERT_NE(d, nullptr);
        kept = d->mmCred->toPlainText();
        Later(d->btnCancel);
    });
    modals.Add([&](QWidget* box) {
        question = BoxText(box);
        ClickButton(box, "Nein");
        auto* d = qobject_cast<kvn::TCredentialsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        Later(d->btnCancel);
    });
    modals.Add(Answer("Ja"));
    form->Areas().Credentials().OpenCredentials("Hotel Seeblick");
    EXPECT_TRUE(error.startsWith("Nicht gespeichert: ")) << error.toStdString();
    EXPECT_EQ(kept, "nie gespeichert");
    EXPECT_EQ(question, "Die Änderungen wurden nicht gespeichert. Verwerfen?");
    EXPECT_EQ(modals.Left(), 0u);
}

TEST_F(VaultFormTest, ViewOnlyForTheViewRight) {
    LogInWithFactor("tom", "tech");
    server.Control({{"cmd", "cred-right"}, {"user", "tom"}, {"right", 1}});
    ASSERT_TRUE(TickUntil([&] { return form->Client().CredRight() == 1; }));
    Open(kBerger, [](kvn::TCredentialsDialog* d) {
        EXPECT_TRUE(d->lblChanged->text().endsWith("   ·   nur ansehen"));
        EXPECT_TRUE(d->mmCred->isReadOnly());
        EXPECT_EQ(d->btnSave, nullptr);
        EXPECT_EQ(d->btnCancel->text(), "Schließen");
        Later(d->btnCancel);
    });
}

// An administrator with a second factor in mode "init": the wizard once per login, then the
// approvals list with a waiting PC.
TEST_F(VaultFormTest, SetUpWizardApprovalsAndPrompts) {
    server.Control({{"cmd", "zk-mode"}, {"mode", "init"}});
    LogInWithFactor("anna", "admin");
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Client().GetZkState() == "init"; }));
    bool okInitially = true;
    modals.Add([&](QWidget* w) {
        auto* d = qobject_cast<kvn::TRecoveryKeyDialog*>(w);
        ASSERT_NE(d, nullptr);
        okInitially = d->btnZkRecOk->isEnabled();
        d->chkKept->setChecked(true);
        Later(d->btnZkRecOk);
    });
    QString done;
    modals.Add(Answer("OK", nullptr, &done));
    form->tmrRefreshTimer();
    EXPECT_FALSE(okInitially);
    EXPECT_TRUE(done.startsWith("Zero Knowledge für Zugangsdaten ist eingerichtet.")) << done.toStdString();
    ASSERT_TRUE(TickUntil([&] { return form->Client().HasDataKey(); }));
    EXPECT_TRUE(form->Areas().Credentials().ZkSetupAsked);

    // A technician's PC asks; the tick announces it, "Nein" leaves the list closed.
    kvn::TTechClient tom(0);
    ASSERT_NO_FATAL_FAILURE(TechnicianPcAsks(tom));
    QString prompt;
    modals.Add(Answer("Nein", nullptr, &prompt));
    ASSERT_TRUE(TickUntil([&] { return !prompt.isEmpty(); }));
    EXPECT_EQ(prompt, "1 PC(s) warten auf die Freigabe für die Zugangsdaten der Kunden. Jetzt ansehen?");

    // The list: own PC marked, colours, the check code in the question; the own PC is not revocable.
    QString approveQuestion, ownRevoke;
    modals.Add([&](QWidget* w) {
        auto* d = qobject_cast<kvn::TZkApprovalsDialog*>(w);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->grid->RowCount(), 2);
        const auto& rows = d->grid->Rows();
        const int own = rows[0][1].ends_with("  (dieser PC)") ? 0 : 1;
        EXPECT_EQ(rows[own][3], "freigegeben");
        EXPECT_EQ(rows[1 - own][3], "wartet auf Freigabe");
        EXPECT_EQ(rows[1 - own][2], tom.GetDeviceCheckCode());
        EXPECT_EQ(d->btnSwitch->text(), "Ausschalten …");
        d->grid->SelectIndex(1 - own);
        Later(d->btnApprove);
    });
    modals.Add([&](QWidget* box) {
        approveQuestion = BoxText(box);
        ClickButton(box, "Nein");
        auto* d = qobject_cast<kvn::TZkApprovalsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->grid->SelectIndex(d->grid->Rows()[0][1].ends_with("  (dieser PC)") ? 0 : 1);
        Later(d->btnRevoke);
    });
    modals.Add([&](QWidget* box) {
        ownRevoke = BoxText(box);
        ClickButton(box, "OK");
        Later(qobject_cast<kvn::TZkApprovalsDialog*>(QApplication::activeModalWidget())->btnClose);
    });
    form->Areas().Credentials().ZkApprovalsDialog();
    EXPECT_TRUE(approveQuestion.contains(QString::fromStdString("Prüfcode:   " + tom.GetDeviceCheckCode())))
        << approveQuestion.toStdString();
    EXPECT_EQ(ownRevoke, "Das ist dieser PC. Die eigene Freigabe entzieht ein anderer Administrator.");
    EXPECT_EQ(form->Areas().Credentials().ZkPendingShown, 1);
    tom.Disconnect();
}

// Cancelling the wizard sets nothing up, and it is not offered again in this login.
TEST_F(VaultFormTest, CancellingTheWizard) {
    server.Control({{"cmd", "zk-mode"}, {"mode", "init"}});
    LogInWithFactor("anna", "admin");
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Client().GetZkState() == "init"; }));
    QString info;
    modals.Add([](QWidget* w) {
        auto* d = qobject_cast<kvn::TRecoveryKeyDialog*>(w);
        ASSERT_NE(d, nullptr);
        Later(d->btnCancel);
    });
    modals.Add(Answer("OK", nullptr, &info));
    form->tmrRefreshTimer();
    EXPECT_TRUE(info.startsWith("Nicht eingerichtet – die Zugangsdaten bleiben vorerst"))
        << info.toStdString();
    form->tmrRefreshTimer();
    EXPECT_EQ(modals.Left(), 0u);
    EXPECT_EQ(server.Control({{"cmd", "vault"}})["vault"].value("mode", ""), "init");
}

// The waiting-PC prompt: at 3, again at 4, and not when the count falls.
TEST_F(VaultFormTest, WaitingPcPromptCountsUpOnly) {
    LogIn();
    // The server's own status after the device hello comes first, so it cannot land between the
    // statuses played in below.
    ASSERT_TRUE(TickUntil([&] { return !form->Client().GetZkState().empty(); }));
    const auto status = [&](int pending) {
        form->Client().Dispatch(
            json{{"mt", "zk"}, {"state", "on"}, {"dev", ""}, {"pending", pending}}.dump());
    };
    QStringList prompts;
    const auto answerNo = [&](QWidget* box) {
        prompts << BoxText(box);
        ClickButton(box, "Nein");
    };
    modals.Add(answerNo);
    status(3);
    form->Areas().Credentials().ZkPrompt();
    form->Areas().Credentials().ZkPrompt();
    status(2);
    form->Areas().Credentials().ZkPrompt();
    EXPECT_EQ(form->Areas().Credentials().ZkPendingShown, 2);
    modals.Add(answerNo);
    status(4);
    form->Areas().Credentials().ZkPrompt();
    EXPECT_EQ(
        prompts,
        (QStringList{"3 PC(s) warten auf die Freigabe für die Zugangsdaten der Kunden. Jetzt ansehen?",
                     "4 PC(s) warten auf die Freigabe für die Zugangsdaten der Kunden. Jetzt ansehen?"}));
}

// The approvals list's other actions on real windows: revoking an approved PC gives every
// credential a new key, a new recovery key replaces the old one, a PC lets itself in with the new
// key only, and switching off hands the texts back to the server.
TEST_F(VaultFormTest, RevokeNewRecoveryKeyRecoverAndSwitchOff) {
    const auto noWait = [](int64_t, int64_t) { return true; };
    std::string changed, by, error;
    QString firstKey;  // kept for later
    ASSERT_NO_FATAL_FAILURE(SetUpZeroKnowledge(&firstKey));

    // A technician's PC, approved from here, then revoked through the list.
    kvn::TTechClient tom(0);
    ASSERT_NO_FATAL_FAILURE(TechnicianPcAsks(tom));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Client().ZkPendingCount() == 1; }));
    ASSERT_TRUE(form->Client().ZkApprove(tom.GetDevicePub(), noWait, error)) << error;
    ASSERT_TRUE(QTest::qWaitFor([&] { return tom.HasDataKey(); }));
    const std::string cipherBefore = Stored(kBerger);

    // Every action runs in a list of its own; the last message of each closes it.
    const auto inList = [&](std::function<void(kvn::TZkApprovalsDialog*)> step) {
        modals.Add([step](QWidget* w) {
            auto* d = qobject_cast<kvn::TZkApprovalsDialog*>(w);
            ASSERT_NE(d, nullptr);
            step(d);
        });
    };
    const auto lastMessage = [&](QString* text) {
        modals.Add([text](QWidget* box) {
            *text = BoxText(box);
            ClickButton(box, "OK");
            Later(qobject_cast<kvn::TZkApprovalsDialog*>(QApplication::activeModalWidget())->btnClose);
        });
    };
    QString revoked;
    inList([&](kvn::TZkApprovalsDialog* d) {
        const auto& rows = d->grid->Rows();
        d->grid->SelectIndex(rows[0][0] == "tom" ? 0 : 1);
        Later(d->btnRevoke);
    });
    modals.Add(Answer("Ja"));
    QStringList keepers;  // the PCs offered to keep the key: only this one, ticked for good
    modals.Add([&](QWidget* w) {
        auto* d = qobject_cast<kvn::TZkRotationDialog*>(w);
        ASSERT_NE(d, nullptr);
        for (int row = 0; row < d->lstPcs->count(); ++row) {
            const QListWidgetItem* item = d->lstPcs->item(row);
            keepers << item->text();
            EXPECT_EQ(item->checkState(), Qt::Checked);
            EXPECT_FALSE(item->flags() & Qt::ItemIsEnabled);
        }
        Later(d->btnOk);
    });
    lastMessage(&revoked);
    form->Areas().Credentials().ZkApprovalsDialog();
    EXPECT_EQ(revoked, "Freigabe entzogen und neuer Schlüssel für alle Zugangsdaten gesetzt.");
    ASSERT_EQ(keepers.size(), 1);
    EXPECT_TRUE(keepers[0].contains(QString::fromStdString(form->Client().GetDeviceCheckCode())))
        << keepers[0].toStdString();
    EXPECT_TRUE(keepers[0].endsWith("  (dieser PC)"));
    const json afterRevoke = server.Control({{"cmd", "vault"}})["vault"];
    EXPECT_EQ(afterRevoke["pcs"].size(), 1u);
    EXPECT_NE(Stored(kBerger), cipherBefore);
    std::string text;
    bool edit = false;
    ASSERT_TRUE(form->Client().GetCredentials(kBerger, noWait, text, changed, by, edit, error)) << error;
    EXPECT_EQ(text, "PBX: admin / Berger-1");
    tom.Disconnect();

    // A new recovery key.
    QString secondKey, renewed;
    inList([&](kvn::TZkApprovalsDialog* d) { Later(d->btnNewRecovery); });
    modals.Add([&](QWidget* w) {
        auto* d = qobject_cast<kvn::TRecoveryKeyDialog*>(w);
        ASSERT_NE(d, nullptr);
        secondKey = d->mmZkRec->toPlainText();
        d->chkKept->setChecked(true);
        Later(d->btnZkRecOk);
    });
    lastMessage(&renewed);
    form->Areas().Credentials().ZkApprovalsDialog();
    EXPECT_EQ(renewed, "Neuer Wiederherstellungsschlüssel gilt ab sofort.");
    EXPECT_NE(server.Control({{"cmd", "vault"}})["vault"]["rpub"], afterRevoke["rpub"]);
    ASSERT_FALSE(secondKey.isEmpty());
    EXPECT_NE(secondKey, firstKey);

    // Another PC of another administrator: the old key lets it in no more, the new one does.
    form.reset();
    kvntest::TempDir otherPc;
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(otherPc.path()));
    LogInWithFactor("ben", "admin");
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Client().GetZkState() == "on"; }));
    ASSERT_FALSE(form->Client().HasDataKey());
    QString refused, recovered;
    for (const QString& typed : {firstKey, secondKey}) {
        modals.Add([typed](QWidget* w) {
            w->findChild<QLineEdit*>()->setText(typed);
            ClickButton(w, "OK");
        });
        modals.Add(Answer("OK", nullptr, typed == firstKey ? &refused : &recovered));
        form->Areas().Credentials().ZkRecoverPc();
    }
    EXPECT_TRUE(refused.startsWith("Nicht freigegeben: ")) << refused.toStdString();
    EXPECT_TRUE(recovered.startsWith("Dieser PC ist freigegeben.")) << recovered.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Client().HasDataKey(); }));

    // Switched off from there: the server keeps the texts under its own key again.
    QString off;
    inList([&](kvn::TZkApprovalsDialog* d) { Later(d->btnSwitch); });
    modals.Add(Answer("Ja"));
    lastMessage(&off);
    form->Areas().Credentials().ZkApprovalsDialog();
    EXPECT_EQ(off, "Zero Knowledge für Zugangsdaten ist ausgeschaltet.");
    const json vault = server.Control({{"cmd", "vault"}})["vault"];
    EXPECT_EQ(vault.value("mode", ""), "off");
    EXPECT_TRUE(vault["pcs"].empty());
    ASSERT_TRUE(form->Client().GetCredentials(kBerger, noWait, text, changed, by, edit, error)) << error;
    EXPECT_EQ(text, "PBX: admin / Berger-1");
    EXPECT_EQ(modals.Left(), 0u);
    form.reset();  // before its data folder goes
}

// Zero knowledge switched off from another PC: this PC saw it on and did not switch it off itself,
// so it says so once, shows the plain text with a warning and refuses to save it in the clear.
TEST_F(VaultFormTest, SwitchedOffElsewhereThisPcRefusesToSaveInTheClear) {
    const auto noWait = [](int64_t, int64_t) { return true; };
    std::string changed, by, error;
    ASSERT_NO_FATAL_FAILURE(SetUpZeroKnowledge());

    // Another administrator's PC, approved from here, switches zero knowledge off.
    kvn::TTechClient ben(0);
    ASSERT_NO_FATAL_FAILURE(TechnicianPcAsks(ben, "ben", "admin"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Client().ZkPendingCount() == 1; }));
    ASSERT_TRUE(form->Client().ZkApprove(ben.GetDevicePub(), noWait, error)) << error;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ben.HasDataKey(); }));
    ASSERT_TRUE(ben.ZkOff(noWait, error)) << error;
    ben.Disconnect();
    const std::string stored = Stored(kBerger);

    QString announced, note, refused;
    modals.Add(Answer("OK", nullptr, &announced));
    ASSERT_TRUE(TickUntil([&] { return !announced.isEmpty(); }));
    EXPECT_TRUE(announced.startsWith("Zero Knowledge: Der Server meldet Zero Knowledge als ausgeschaltet"))
        << announced.toStdString();
    modals.Add([&](QWidget* w) {
        auto* d = qobject_cast<kvn::TCredentialsDialog*>(w);
        ASSERT_NE(d, nullptr);
        note = d->lblNote->text();
        EXPECT_EQ(d->mmCred->toPlainText(), "PBX: admin / Berger-1");
        d->mmCred->insertPlainText("neu: ");
        Later(d->btnSave);
    });
    modals.Add(Answer("OK", nullptr, &refused));
    modals.Add([](QWidget* w) {  // shown again with the text; closed, and the edits discarded
        auto* d = qobject_cast<kvn::TCredentialsDialog*>(w);
        ASSERT_NE(d, nullptr);
        Later(d->btnCancel);
    });
    modals.Add(Answer("Ja"));
    form->Areas().Credentials().OpenCredentials(kBerger);
    EXPECT_TRUE(note.startsWith("Achtung: Der Server meldet Zero Knowledge als aus.")) << note.toStdString();
    EXPECT_TRUE(refused.startsWith("Nicht gespeichert: Zero Knowledge war für diesen Server eingeschaltet"))
        << refused.toStdString();
    EXPECT_EQ(Stored(kBerger), stored);
    EXPECT_EQ(modals.Left(), 0u);
}

}  // namespace
