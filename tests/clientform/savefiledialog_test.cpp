// The save dialog the client's files go through, as the user sees and answers it.
#include "clientform/savefiledialog.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>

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

}  // namespace
