// The save dialog the client's files go through, as the user sees and answers it.
#include "clientform/shared/savefiledialog.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include "support/modal.h"
#include "support/tempdir.h"

namespace {

TEST(SaveFileDialog, ShowsTheFilterTextAndAddsItsExtensionToANameWithout) {
    kvntest::TempDir dir;
    struct Case {
        QString typed, result;
    } cases[] = {{"paket", "paket.zip"}, {"paket.zip", "paket.zip"}, {"", ""}};
    for (const Case& c : cases) {
        QString title, filter, proposed;
        kvntest::OnNextModal([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            title = dialog->windowTitle();
            filter = dialog->selectedNameFilter();
            proposed = dialog->findChild<QLineEdit*>()->text();
            if (c.typed.isEmpty()) return dialog->reject();
            // Typed into the name field, with the folder, as a user may.
            dialog->findChild<QLineEdit*>()->setText(QString::fromStdString(dir.File(c.typed.toStdString())));
            static_cast<QDialog*>(dialog)->accept();  // as "Speichern" does
        });
        const QString path = kvn::SaveFileDialog(nullptr, "Client-Paket für tom speichern",
                                                 "ZIP-Datei (*.zip)|*.zip", "KVN-Client_tom.zip");
        EXPECT_EQ(title, "Client-Paket für tom speichern");
        EXPECT_EQ(filter, "ZIP-Datei (*.zip)");
        EXPECT_EQ(proposed, "KVN-Client_tom.zip");
        EXPECT_EQ(path,
                  c.result.isEmpty() ? QString() : QString::fromStdString(dir.File(c.result.toStdString())))
            << c.typed.toStdString();
    }
}

TEST(SaveFileDialog, AsksBeforeReplacingAnExistingFile) {
    kvntest::TempDir dir;
    dir.Write("paket.zip", "alt");
    QStringList questions;
    bool stillOpenAfterNo = false;
    // "Nein" keeps the dialog open for another name; "Ja" takes the file.
    auto answer = [&](QMessageBox::StandardButton button) {
        return [&, button](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            questions.push_back(box->text());
            box->button(button)->click();
        };
    };
    auto pickExisting = [&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>()->setText(QString::fromStdString(dir.File("paket.zip")));
        // Pressed outside this step, so that the question is the script's next window.
        QTimer::singleShot(0, dialog, [&, dialog] {
            static_cast<QDialog*>(dialog)->accept();  // as "Speichern" does
            stillOpenAfterNo = dialog->isVisible();
            static_cast<QDialog*>(dialog)->accept();
        });
    };
    kvntest::ModalScript modals{pickExisting, answer(QMessageBox::No), answer(QMessageBox::Yes)};
    const QString path =
        kvn::SaveFileDialog(nullptr, "Paket speichern", "ZIP-Datei (*.zip)|*.zip", "paket.zip");
    EXPECT_EQ(modals.Left(), 0u);
    EXPECT_TRUE(stillOpenAfterNo);
    ASSERT_EQ(questions.size(), 2);
    EXPECT_TRUE(questions[0].contains("paket.zip")) << questions[0].toStdString();
    EXPECT_EQ(path, QString::fromStdString(dir.File("paket.zip")));
    EXPECT_EQ(dir.Read("paket.zip"), "alt");  // the dialog only asks; the caller writes
}

}  // namespace
