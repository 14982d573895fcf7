// What the login asks for after the password (a new password, a second factor) and the set-up of
// the second factor with a real QR reader (zbarimg) and a real authenticator (oathtool).
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <ctime>

#include "clientform/accounts/ownaccount.h"
#include "clientform/accounts/secondfactordialog.h"
#include "clientform/login/logindialogs.h"
#include "clientform/window/clientareas.h"
#include "clientform/window/frmclient.h"
#include "clientform/windowparts.h"
#include "devserver/store/timetext.h"
#include "devserver/store/totp.h"
#include "kvnlang/kvnlang.h"
#include "support/devserver.h"
#include "support/modal.h"
#include "support/tempdir.h"

namespace {

using kvntest::Parts;

using kvn::TfrmClient;
using kvn::TSecondFactorDialog;
using kvntest::Answer;
using kvntest::ClickButton;
using kvntest::ModalScript;
using nlohmann::json;

// A program's standard output; fails the test when it cannot run or exits with an error.
std::string RunProgram(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    // waitForFinished is false both for a program that never started and for one still running
    // after 20 seconds. The exit code means something only after a normal exit, so the status is
    // asked first.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        // FAIL would need a void function; ADD_FAILURE records the failure and lets this one
        // return an empty text.
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    // Trimming drops the line break at the end, so callers can compare the result exactly or type
    // it into a field.
    return process.readAllStandardOutput().trimmed().toStdString();
}

// The code an authenticator app shows for the secret at the server's present time.
std::string OathtoolCode(const std::string& secret) {
    // The time comes from the server's clock and is handed to oathtool through --now. That way the
    // codes still match after a test has moved the clock with SetClockOffset.
    std::time_t now = static_cast<std::time_t>(kvn::dev::UnixNow());
    char when[40];
    // Written out as UTC, matching gmtime; without the zone oathtool would take the time as local.
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
    return RunProgram("oathtool", {"--totp", "-b", QString::fromStdString(secret), "--now", when});
}

// Returns a step that runs later, when the dialog is open. Its values are captured by copy because
// the arguments are gone by then.
ModalScript::Step LogIn(const QString& user, const QString& password) {
    return [=](QWidget* w) {
        auto* dialog = qobject_cast<kvn::TLoginDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->edtUser->setText(user);
        dialog->edtPassword->setText(password);
        ClickButton(dialog, "Anmelden");
    };
}

// Fills an input dialog's edits in order and presses button; keeps its explanation and whether
// every edit was masked.
ModalScript::Step Fill(QStringList values, QString* text = nullptr, bool* masked = nullptr,
                       QString button = "OK") {
    // The pointers are copied, not what they point to, so the variables behind text and masked
    // must outlive the script.
    return [=](QWidget* dialog) {
        const auto edits = dialog->findChildren<QLineEdit*>();
        if (masked) {
            *masked = true;
            // One readable edit is enough to turn the result false.
            for (QLineEdit* e : edits) *masked &= e->echoMode() == QLineEdit::Password;
        }
        // Stops at the shorter of the two lists. With no values the edits stay as they are and
        // only the button is pressed, which is how a test cancels.
        for (int i = 0; i < values.size() && i < edits.size(); ++i) edits[i]->setText(values[i]);
        // Takes the first label found as the explanation; the dialog must have at least one.
        if (text) *text = dialog->findChildren<QLabel*>().front()->text();
        ClickButton(dialog, button);
    };
}

// Runs the real login of a client window against a test server in the same process. A test
// prepares accounts and policy on the server, calls NewForm and queues one step for each dialog in
// a ModalScript. RunLogin or OwnSecondFactor then opens those dialogs, and the steps answer them
// in the order queued.
class SecondFactorTest : public ::testing::Test {
  protected:
    // The steps find buttons by their German captions and the messages are compared in German.
    void SetUp() override { kvn::SetLanguage("de"); }
    void TearDown() override {
        // The window goes first, while its server still exists and the clock is still the one it
        // worked with. The offset outlives the test unless it is reset here.
        form.reset();
        kvn::dev::SetClockOffset(0);
    }
    void NewForm() {
        // The settings must be in place before the window is built from this folder. They contain
        // no known server key, so the first login of a test begins with the question about the
        // fingerprint.
        dir.Write("kvnclient.ini", "[Server]\nUrl=" + server->Url() + "\nUser=admin\n");
        // Started without a login, so that the test can queue its answers before it calls
        // RunLogin.
        form = std::make_unique<TfrmClient>(dir.path(), TfrmClient::TStart::NoLogin);
        form->showNormal();
    }
    // Enters a code into the set-up dialog, keeping the secret shown there.
    ModalScript::Step EnterCode(std::function<std::string()> code, std::string* secret = nullptr) {
        // The code is given as a function because it may depend on the secret, which is known only
        // once the dialog is open. So the secret is stored first and code() is called after it.
        return [=](QWidget* w) {
            auto* dialog = qobject_cast<TSecondFactorDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            // The dialog shows the secret with spaces in it; the authenticator gets it without
            // them.
            if (secret) *secret = dialog->edtSecret->text().remove(' ').toStdString();
            dialog->edtCode->setText(QString::fromStdString(code()));
            ClickButton(dialog, "Bestätigen");
        };
    }
    // Starts from the policy in force, so the fields a test does not mention keep their values. It
    // acts on the server directly and needs no client.
    void SetPolicy(const std::function<void(kvn::TPolicy&)>& change) {
        kvn::TPolicy policy = server->Server().Accounts().Policy();
        change(policy);
        server->Server().Accounts().SetPolicy(policy);
    }

    kvntest::TempDir dir;
    kvntest::TempDir shots;
    // Declared before form, so it is destroyed after it. A test that needs other start options
    // replaces it before NewForm.
    std::unique_ptr<kvntest::TestDevServer> server = std::make_unique<kvntest::TestDevServer>();
    std::unique_ptr<TfrmClient> form;
};

TEST_F(SecondFactorTest, TheFirstSetUpOnAStrictServerEndsInAQrCodeAPhoneReadsAndAnAuthenticatorsCodesPass) {
    // Must come before NewForm, which writes this server's address into the settings. This server
    // has no account yet, so the login leads to the set-up dialog instead of asking for a name and
    // password.
    server = std::make_unique<kvntest::TestDevServer>("", false, "all");
    NewForm();
    std::string secret, uri;
    QString refusal, shownCode;
    bool codeMasked = true;
    // The set-up dialog for the factor appears twice: the first step reads the secret and the QR
    // code and enters a wrong code, the second reads the refusal and enters the right one.
    ModalScript script{
        Answer("Ja"),  // trust the fingerprint
        [&](QWidget* w) {
            auto* setup = qobject_cast<kvn::TSetupDialog*>(w);
            ASSERT_NE(setup, nullptr);
            setup->edtCode->setText(QString::fromStdString(server->SetupCode()));
            setup->edtUser->setText("admin");
            setup->edtPassword->setText("Marker-Pass-1");
            setup->edtPassword2->setText("Marker-Pass-1");
            ClickButton(setup, "Einrichten");
        },
        [&](QWidget* w) {
            auto* dialog = qobject_cast<TSecondFactorDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            secret = dialog->edtSecret->text().remove(' ').toStdString();
            codeMasked = dialog->edtCode->echoMode() != QLineEdit::Normal;
            const QString png = QString::fromStdString(shots.File("qr.png"));
            ASSERT_TRUE(dialog->grab().save(QString::fromStdString(shots.File("dialog.png"))));
            // Only the QR picture goes to the reader, not the grab of the whole dialog.
            ASSERT_TRUE(dialog->imgQr->pixmap().save(png));
            // With --raw zbarimg leaves out the name of the code type, so uri holds just the
            // content.
            uri = RunProgram("zbarimg", {"--raw", "-q", png});
            dialog->edtCode->setText("000000");
            ClickButton(dialog, "Bestätigen");
        },
        [&](QWidget* w) {
            auto* dialog = qobject_cast<TSecondFactorDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            refusal = dialog->lblError->text();
            shownCode = dialog->edtCode->text();
            // Uses the secret from the first step, so a passing code also shows that a refusal
            // does not change the secret.
            dialog->edtCode->setText(QString::fromStdString(OathtoolCode(secret)));
            ClickButton(dialog, "Bestätigen");
        },
        Answer("OK"),  // "Der zweite Faktor ist eingerichtet."
    };
    ASSERT_TRUE(form->RunLogin(QString()));
    EXPECT_EQ(script.Left(), 0u);
    // 32 characters of Base32 at 5 bits each make 160 bits, or 20 bytes.
    ASSERT_EQ(secret.size(), 32u);
    // Compared with the server's own function and then with the written-out text, so a change that
    // affects dialog and server alike is noticed too.
    EXPECT_EQ(uri, kvn::dev::TotpUri(secret, "admin"));
    EXPECT_EQ(uri,
              "otpauth://totp/KVN:admin?secret=" + secret + "&issuer=KVN&algorithm=SHA1&digits=6&period=30");
    EXPECT_EQ(refusal, "Der Code stimmt nicht. Bitte den aktuellen Code aus der App eingeben.");
    EXPECT_TRUE(shownCode.isEmpty());
    EXPECT_FALSE(codeMasked);
    EXPECT_TRUE(form->Client().OwnTfa());

    // The next login asks for the code; the authenticator's code of the next step passes.
    form->Client().Disconnect();
    // Moves the server's clock on by one step, 30 seconds by the period in the link. oathtool then
    // gives the next code and not the one already entered during set-up.
    kvn::dev::SetClockOffset(kvn::dev::kTotpStepSeconds);
    ModalScript again{LogIn("admin", "Marker-Pass-1"),
                      Fill({QString::fromStdString(OathtoolCode(secret))}, nullptr, nullptr, "OK")};
    ASSERT_TRUE(form->RunLogin(QString()));

    // No password, secret, link or code reached the log panel or the server's output.
    const std::string logged = Parts(*form).memLog->toPlainText().toStdString() + server->Output();
    for (const std::string& secretText : {std::string("Marker-Pass-1"), secret, uri, OathtoolCode(secret)})
        EXPECT_EQ(logged.find(secretText), std::string::npos) << secretText;
}

TEST_F(SecondFactorTest, TheLoginAsksForANewPasswordFirstThenTheFactor) {
    // Created before the policy is tightened: ten characters are long enough, and only the capital
    // letter is missing.
    server->Account("admin", "passwort-1", "tech");
    SetPolicy([](kvn::TPolicy& p) {
        p.upper = true;
        p.tfa = "all";
    });
    NewForm();
    QString reason, refusedCaption, refused, mismatch, factorInfo;
    bool masked = false;
    std::string secret;
    // The new password takes three rounds: two entries that differ, two that match but have no
    // capital, and a pair that passes. Only then does the factor follow, first with a code of five
    // digits, which leaves the set-up unfinished, then with the authenticator's code.
    ModalScript script{
        Answer("Ja"),
        LogIn("admin", "passwort-1"),
        Fill({"Neu-Pass-1", "Neu-Pass-2"}, &reason, &masked),
        Answer("OK", nullptr, &mismatch),
        Fill({"nochklein-1", "nochklein-1"}),
        Answer("OK", &refusedCaption, &refused),
        Fill({"Neu-Pass-1", "Neu-Pass-1"}),
        Answer("OK", nullptr, &factorInfo),
        EnterCode([&] { return std::string("12345"); }, &secret),
        [&](QWidget* w) {
            qobject_cast<TSecondFactorDialog*>(w)->edtCode->setText(
                QString::fromStdString(OathtoolCode(secret)));
            ClickButton(w, "Bestätigen");
        },
        Answer("OK"),
    };
    ASSERT_TRUE(form->RunLogin(QString()));
    EXPECT_EQ(script.Left(), 0u);
    EXPECT_TRUE(masked);
    EXPECT_TRUE(
        reason.startsWith("Das Passwort erfüllt die Richtlinie nicht: mindestens 8 Zeichen, darin: "
                          "Großbuchstabe. Bitte jetzt ein neues Passwort setzen - vorher gibt der Server "
                          "keinen Zugang."))
        << reason.toStdString();
    EXPECT_EQ(mismatch, "Die beiden Passwörter stimmen nicht überein.");
    // This caption tells the refusal for the missing capital from the message about entries that
    // differ, which came one round earlier.
    EXPECT_EQ(refusedCaption, "Passwort");
    EXPECT_TRUE(refused.contains("Großbuchstabe")) << refused.toStdString();
    EXPECT_TRUE(
        factorInfo.startsWith("Die Richtlinie dieses Servers verlangt für dein Konto einen zweiten Faktor"));
    // Both demands must be gone; the login counts as complete only then.
    EXPECT_FALSE(form->Client().NeedPassword() || form->Client().NeedTotp());
    EXPECT_TRUE(form->Client().OwnTfa());
}

TEST_F(SecondFactorTest, AnExpiredPasswordIsReplacedAndCancellingEndsTheLogin) {
    server->Account("admin", "Passwort-1", "tech");
    SetPolicy([](kvn::TPolicy& p) { p.maxAge = 30; });
    // 31 days of 86400 seconds are one day more than the policy allows. The account was created
    // before the jump, so its password now counts as 31 days old.
    kvn::dev::SetClockOffset(31 * 86400);
    NewForm();
    QString reason, message;
    // Cancelling the password dialog leads back to the login dialog, which gives the reason;
    // RunLogin returns false only after \"Beenden\" there.
    ModalScript cancelled{
        Answer("Ja"),
        LogIn("admin", "Passwort-1"),
        Fill({}, &reason, nullptr, "Abbrechen"),
        [&](QWidget* w) {
            message = qobject_cast<kvn::TLoginDialog*>(w)->lblMessage->text();
            ClickButton(w, "Beenden");
        },
    };
    EXPECT_FALSE(form->RunLogin(QString()));
    EXPECT_TRUE(reason.startsWith("Das Passwort ist älter als 30 Tage.")) << reason.toStdString();
    EXPECT_EQ(message,
              "Anmeldung abgebrochen: Der Server verlangt erst ein neues Passwort bzw. den zweiten Faktor.");
    EXPECT_FALSE(form->Client().LoggedIn());

    // No \"Ja\" this time, because the fingerprint was accepted in the first run. The old password
    // still opens the login, since cancelling changed nothing.
    ModalScript replaced{LogIn("admin", "Passwort-1"), Fill({"Passwort-2", "Passwort-2"})};
    ASSERT_TRUE(form->RunLogin(QString()));
    EXPECT_FALSE(form->Client().NeedPassword());
}

TEST_F(SecondFactorTest, ALostConnectionEndsTheRequirements) {
    server->Account("admin", "passwort-1", "tech");
    SetPolicy([](kvn::TPolicy& p) { p.upper = true; });
    NewForm();
    QString error, message;
    ModalScript script{
        Answer("Ja"),
        LogIn("admin", "passwort-1"),
        [&](QWidget* w) {
            // Cuts the connection while the password dialog is open. The step waits until the
            // client has noticed it and only then confirms; otherwise the new password could still
            // go out over the old connection.
            server->Control({{"cmd", "drop"}});
            ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Client().LoggedIn(); }, 5000));
            // Fill only builds a step, so it is called here at once with the open dialog.
            Fill({"Neu-Pass-1", "Neu-Pass-1"})(w);
        },
        Answer("OK", nullptr, &error),
        [&](QWidget* w) {
            message = qobject_cast<kvn::TLoginDialog*>(w)->lblMessage->text();
            ClickButton(w, "Beenden");
        },
    };
    EXPECT_FALSE(form->RunLogin(QString()));
    EXPECT_EQ(error, "Der Server antwortet nicht.");
    EXPECT_EQ(message,
              "Anmeldung abgebrochen: Der Server verlangt erst ein neues Passwort bzw. den zweiten Faktor.");
}

TEST_F(SecondFactorTest, TheOwnFactorIsSetUpAgainOrRemovedOnlyAsThePolicyAllows) {
    server->Account("admin", "Passwort-1", "admin");
    NewForm();
    {
        // Each script has a block of its own and is gone before the next one is made, so no two of
        // them answer the same dialogs.
        ModalScript login{Answer("Ja"), LogIn("admin", "Passwort-1")};
        ASSERT_TRUE(form->RunLogin(QString()));
    }
    std::string secret;
    bool masked = false;
    {
        // The own password is asked for first. The empty code does not finish the set-up, and the
        // secret read in that step serves for the code in the next one.
        ModalScript setUp{Fill({"Passwort-1"}, nullptr, &masked),
                          EnterCode([&] { return std::string(); }, &secret),
                          [&](QWidget* w) {
                              qobject_cast<TSecondFactorDialog*>(w)->edtCode->setText(
                                  QString::fromStdString(OathtoolCode(secret)));
                              ClickButton(w, "Bestätigen");
                          },
                          Answer("OK")};
        form->Areas().OwnAccount().OwnSecondFactor();
        EXPECT_EQ(setUp.Left(), 0u);
    }
    EXPECT_TRUE(masked);
    // The client learns of the new state from the server, which can take a moment after the last
    // box is closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Client().OwnTfa(); }, 5000));

    // Required for administrators: only "Neu einrichten" or "Abbrechen".
    kvn::TPolicy adminOnly = form->Client().GetPolicy();
    // The account has the role admin, so this value makes the factor compulsory for it and removal
    // must not be offered.
    adminOnly.tfa = "admin";
    form->Client().SetPolicy(adminOnly);
    // The change goes through the server, so the next question may only be asked once the client
    // has the new policy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Client().GetPolicy().tfa == "admin"; }, 5000));
    QStringList buttons;
    {
        ModalScript ask{[&](QWidget* w) {
            for (auto* b : w->findChildren<QPushButton*>()) buttons << b->text();
            ClickButton(w, "Abbrechen");
        }};
        form->Areas().OwnAccount().OwnSecondFactor();
    }
    // The order of buttons in a box depends on the platform, so they are sorted before comparing.
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"Abbrechen", "Neu einrichten"}));

    // Optional: removal after the password.
    kvn::TPolicy optional = form->Client().GetPolicy();
    optional.tfa = "optional";
    form->Client().SetPolicy(optional);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Client().GetPolicy().tfa == "optional"; }, 5000));
    {
        // Under the optional policy the same call offers \"Entfernen\" and, once that is chosen,
        // asks for the password.
        ModalScript remove{Answer("Entfernen"), Fill({"Passwort-1"})};
        form->Areas().OwnAccount().OwnSecondFactor();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->Client().OwnTfa(); }, 5000));

    // Switched off: nothing to set up.
    kvn::TPolicy off = form->Client().GetPolicy();
    off.tfa = "off";
    form->Client().SetPolicy(off);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Client().GetPolicy().tfa == "off"; }, 5000));
    QString info;
    {
        // A single answer is queued because neither a password nor a choice is expected, just this
        // message.
        ModalScript closed{Answer("OK", nullptr, &info)};
        form->Areas().OwnAccount().OwnSecondFactor();
    }
    EXPECT_EQ(info, "Der zweite Faktor ist auf diesem Server abgeschaltet (Richtlinie).");
}

}  // namespace
