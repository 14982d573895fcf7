// The server tab's backup row against kvn-devserver: the export and import dialogs, their
// refusals before anything is sent, the saved file, the size limit, a lost connection, and a
// restore that brings the server's state back.
#include <gtest/gtest.h>

#include <QDate>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "clientform/loggedinform.h"
#include "clientform/server/serverbackup.h"
#include "clientform/server/serverview.h"
#include "devserver/store/backupfile.h"
#include "kvnui/kvnbutton.h"

namespace {

using kvn::TServerView;
using kvntest::Answer;
using kvntest::ClickButton;
using kvntest::ModalScript;
using kvntest::PickFile;

// Every test first queues its answers in modals and then starts a dialog flow, which blocks while
// the queued steps answer its windows one after another. The queue must therefore match the order
// of the windows, and an empty queue afterwards shows that each expected window came. Export
// reports its result in a box before the call returns; the server's verdict on an import arrives
// later as a notice, which the tests wait for by running ticks.
const std::string kOwn = "Passwort-1";  // the demo administrator's, see DemoFormTest
// Serves as a marker for the backup's content: its name must not be readable in the saved file,
// and a restore must bring it back after deletion.
const std::string kCustomer = "Autohaus Berger";

// Fills the edits of an input dialog in order and presses OK; keeps its caption.
ModalScript::Step Fill(const QStringList& values, QString* caption = nullptr) {
    // Captures by value because the step runs long after Fill has returned; the variable behind
    // caption has to live until then.
    return [=](QWidget* dialog) {
        if (caption) *caption = dialog->windowTitle();
        const auto edits = dialog->findChildren<QLineEdit*>();
        ASSERT_EQ(edits.size(), values.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            // Each of these fields holds a password, so none may show what is typed.
            EXPECT_EQ(edits[i]->echoMode(), QLineEdit::Password);
            edits[i]->setText(values[i]);
        }
        ClickButton(dialog, "OK");
    };
}

class BackupDialogTest : public kvntest::DemoFormTest {
  protected:
    void SetUp() override {
        DemoFormTest::SetUp();
        LogIn();
        ShowPage(Parts(*form).tsServer);
    }
    // Exports with the passwords into path.
    void Export(const std::string& path, const QString& backupPassword) {
        modals.Add(Fill({QString::fromStdString(kOwn), backupPassword, backupPassword}));
        modals.Add(PickFile(path));
        modals.Add(Answer("OK"));
        form->Areas().Backup().BackupExportDialog();
        EXPECT_EQ(modals.Left(), 0u);
    }
    // Imports the file with the passwords, answering the warning with Yes.
    void Import(const std::string& path, const QString& backupPassword) {
        // The file is chosen before the passwords are asked for, the reverse of the export, and
        // the backup password is typed once instead of twice. The outcome is not awaited here;
        // callers use NoticeArrives for it.
        modals.Add(PickFile(path));
        modals.Add(Fill({QString::fromStdString(kOwn), backupPassword}));
        modals.Add(Answer("Ja"));
        form->Areas().Backup().BackupImportDialog();
        EXPECT_EQ(modals.Left(), 0u);
    }
    bool NoticeArrives(const QString& text) {
        return TickUntil([&] { return modals.notices.contains(text); }, 15000);
    }
    // Kept apart from dir, which holds the client's settings file, so that a test can count
    // exactly the files a backup has written.
    kvntest::TempDir files;
};

TEST_F(BackupDialogTest, TheRowsButtonsOpenTheDialogs) {
    const auto& buttons = form->Areas().ServerView().Row(TServerView::arBackup).buttons;
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->Caption(), "Exportieren …");
    EXPECT_EQ(buttons[0]->Glyph(), U'\uE896');
    EXPECT_EQ(buttons[1]->Caption(), "Einspielen …");
    EXPECT_EQ(buttons[1]->Glyph(), U'\uE898');
    QString exportCaption, importTitle;
    modals.Add([&](QWidget* dialog) {
        exportCaption = dialog->windowTitle();
        ClickButton(dialog, "Abbrechen");
    });
    emit buttons[0]->clicked();
    modals.Add(PickFile("", &importTitle));
    emit buttons[1]->clicked();
    EXPECT_EQ(exportCaption, "Sicherung exportieren");
    EXPECT_EQ(importTitle, "Sicherung auswählen");
}

TEST_F(BackupDialogTest, ExportRefusalsAndServerErrorsEndInABox) {
    // Each entry breaks one rule only: the first pair differs but is long enough, the second
    // matches but has 7 characters, and the third passes both checks with a wrong own password,
    // which the server refuses. No step picks a file, so the box has to come before any save
    // dialog.
    const struct {
        QStringList typed;
        std::string text;
        bool sent;
    } cases[] = {
        {{"Passwort-1", "abcdefgh", "abcdefgX"},
         "Die beiden Passwörter für die Sicherung stimmen nicht überein.",
         false},
        {{"Passwort-1", "1234567", "1234567"},
         "Das Passwort für die Sicherung braucht mindestens 8 Zeichen.",
         false},
        {{"falsch", "12345678", "12345678"},
         "Die Sicherung ist nicht gelungen: Das eigene Passwort stimmt nicht.",
         true},
    };
    for (const auto& c : cases) {
        QString caption, text;
        modals.Add(Fill(c.typed));
        modals.Add(Answer("OK", &caption, &text));
        form->Areas().Backup().BackupExportDialog();
        EXPECT_EQ(modals.Left(), 0u) << c.text;
        EXPECT_EQ(caption, "Sicherung");
        EXPECT_EQ(text.toStdString(), c.text);
        EXPECT_EQ(form->ModalDepth(), 0);
    }
}

TEST_F(BackupDialogTest, ExportSavesTheServersTextAsItCame) {
    const std::string path = files.File("sicherung.kvn");
    QString title, proposed, text;
    // Four letters of two bytes each in UTF-8 just reach the minimum of 8, so the length is
    // counted in bytes and not in letters.
    modals.Add(Fill({QString::fromStdString(kOwn), "äöüß", "äöüß"}));  // 8 bytes
    modals.Add(PickFile(path, &title, &proposed));
    modals.Add(Answer("OK", nullptr, &text));
    form->Areas().Backup().BackupExportDialog();
    ASSERT_EQ(modals.Left(), 0u);
    EXPECT_EQ(title, "Sicherung speichern");
    const QDate today = QDate::currentDate();
    EXPECT_TRUE(proposed.endsWith("/kvn-sicherung-" + today.toString(QStringLiteral("yyyy-MM-dd")) + ".kvn"))
        << proposed.toStdString();
    EXPECT_EQ(text.toStdString(), "Sicherung gespeichert:\r\n" + path);
    const std::string saved = files.Read("sicherung.kvn");
    // The server's key lies in it behind the backup password: for its owner's eyes only.
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::string plain;
    // Opening the file with the backup password shows that it was saved whole, which the searches
    // for readable text below could not tell.
    EXPECT_EQ(kvn::dev::OpenBackup(saved, "äöüß", plain), kvn::dev::TBackupOpen::Ok);
    EXPECT_EQ(saved.find_first_of("\r\n"), std::string::npos);
    for (const std::string& secret : {kOwn, std::string("äöüß"), kCustomer}) {
        EXPECT_EQ(saved.find(secret), std::string::npos) << secret;
        EXPECT_FALSE(Parts(*form).memLog->toPlainText().contains(QString::fromStdString(secret))) << secret;
        EXPECT_EQ(server.Output().find(secret), std::string::npos) << secret;
    }

    // Cancelling the save dialog writes nothing.
    modals.Add(Fill({QString::fromStdString(kOwn), "12345678", "12345678"}));
    modals.Add(PickFile(""));
    form->Areas().Backup().BackupExportDialog();
    EXPECT_EQ(modals.Left(), 0u);
    // The one entry is sicherung.kvn from the first export. The count has to come before the link
    // below is created, which would add another.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path()), {}), 1);

    // A file that cannot be created, and a disk that is full when the data is flushed.
    std::filesystem::create_symlink("/dev/full", files.File("voll.kvn"));
    const struct {
        std::string path, reason;
    } failures[] = {{files.File("fehlt/sicherung.kvn"), "No such file or directory"},
                    {files.File("voll.kvn"), "No space left on device"}};
    for (const auto& f : failures) {
        QString caption;
        modals.Add(Fill({QString::fromStdString(kOwn), "12345678", "12345678"}));
        modals.Add(PickFile(f.path));
        modals.Add(Answer("OK", &caption, &text));
        form->Areas().Backup().BackupExportDialog();
        EXPECT_EQ(modals.Left(), 0u);
        EXPECT_EQ(caption, "Sicherung");
        EXPECT_EQ(text.toStdString(), "Die Datei konnte nicht geschrieben werden: " + f.reason);
    }
}

TEST_F(BackupDialogTest, ImportChecksTheSizeBeforeAskingAndSendsEvenAnEmptyFile) {
    // One byte more than 2 MiB (2097152). No password step is queued, so the refusal must follow
    // the choice of the file directly.
    files.Write("gross.kvn", std::string(2097153, 'A'));
    QString caption, text;
    modals.Add(PickFile(files.File("gross.kvn")));
    modals.Add(Answer("OK", &caption, &text));
    form->Areas().Backup().BackupImportDialog();
    EXPECT_EQ(modals.Left(), 0u);
    EXPECT_EQ(caption, "Sicherung");
    EXPECT_EQ(text, "Die Datei ist zu groß für eine KVN-Sicherung.");

    // Exactly the limit and an empty file go to the server, which finds no backup in them.
    for (const size_t size : {size_t{2097152}, size_t{0}}) {
        files.Write("datei.kvn", std::string(size, 'A'));
        // Both sizes end in the same notice; without clearing, the one from the first pass would
        // satisfy the second.
        modals.notices.clear();
        Import(files.File("datei.kvn"), "12345678");
        EXPECT_TRUE(NoticeArrives("Die Sicherung ist beschädigt oder unvollständig.")) << size;
    }
}

TEST_F(BackupDialogTest, ALostConnectionEndsTheExportWithItsReason) {
    server.Control({{"cmd", "silent"}, {"on", true}});
    QTimer drop;
    drop.setSingleShot(true);
    QObject::connect(&drop, &QTimer::timeout, [&] { server.Control({{"cmd", "drop"}}); });
    QString text;
    modals.Add([&](QWidget* dialog) {
        const auto edits = dialog->findChildren<QLineEdit*>();
        for (QLineEdit* edit : edits) edit->setText("12345678");
        edits[0]->setText(QString::fromStdString(kOwn));
        // Started from inside the step, so the 300 ms run from just before OK is pressed. The
        // timer fires while BackupExportDialog has not yet returned, which needs that call to keep
        // processing events as it waits.
        drop.start(300);
        ClickButton(dialog, "OK");
    });
    modals.Add(Answer("OK", nullptr, &text));
    form->Areas().Backup().BackupExportDialog();
    EXPECT_EQ(text, "Die Sicherung ist nicht gelungen: Die Verbindung zum Server ist abgebrochen.");
    EXPECT_EQ(form->ModalDepth(), 0);
    EXPECT_TRUE(form->isEnabled());
}

TEST_F(BackupDialogTest, ImportBringsTheExportedStateBack) {
    const std::string path = files.File("sicherung.kvn");
    Export(path, "Sicherung-123");
    std::string said;
    int32_t closed = 0;
    ASSERT_TRUE(server.Server().World().DeleteCustomer(kCustomer, said, closed));
    // Added after the export, so it is missing from the file: the restore has to remove it as well
    // as bring the deleted customer back.
    server.Account("neu", "Neu-Passwort-1");

    // The restore ends the connection; the login that follows meets the same server again.
    Import(path, "Sicherung-123");
    // Queued only after Import, which expects an empty queue when it returns.
    modals.Add([](QWidget* w) {
        auto* login = qobject_cast<kvn::TLoginDialog*>(w);
        ASSERT_NE(login, nullptr);
        login->edtPassword->setText(QString::fromStdString(kOwn));
        ClickButton(login, "Anmelden");
    });
    EXPECT_TRUE(NoticeArrives("Sicherung eingespielt – alle Techniker werden abgemeldet."));
    // LoggedIn alone could still be true from the old connection; the used-up login step shows
    // that the new login has taken place.
    ASSERT_TRUE(TickUntil([&] { return modals.Left() == 0 && form->LoggedIn(); }, 15000));
    const auto names = server.Server().World().CustomerNames();
    EXPECT_NE(std::find(names.begin(), names.end(), kCustomer), names.end());
    // The restore replaces the accounts instead of merging them with the file's.
    EXPECT_FALSE(server.Server().Accounts().Find("neu").has_value());
}

}  // namespace
