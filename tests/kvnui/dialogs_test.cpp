/*
 * Opens the client's modal dialogs and answers them from inside. These calls block until the
 * dialog closes, so a test first hands kvntest::OnNextModal a callback that inspects the dialog
 * and then clicks a button or presses a key; the checks on the returned result follow afterwards.
 * Values read in the callback are copied into locals of the test. Covered are translation, default
 * and Escape results, and the layout and write-back of InputDialog.
 */
#include "kvnui/dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "kvnlang/kvnlang.h"
#include "kvnui/inputdialog.h"
#include "support/modal.h"

namespace {

// Matches the visible, already translated text exactly and returns null when no button has it;
// callers use the result directly, so the text must fit the language in force.
QPushButton* ButtonNamed(QWidget* dialog, const QString& text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

class EnglishTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kvn::SetLanguage("en");
        kvn::AddPairs({{"Abmelden", "Log out"}, {"Wirklich?", "Really?"}, {"Ja", "Yes"}, {"Nein", "No"}});
    }
    // The language outlives the fixture, and other tests here look for German captions such as
    // "Abbrechen", so it has to be put back.
    void TearDown() override { kvn::SetLanguage("de"); }
};

TEST_F(EnglishTest, MessageDlgTranslatesAndReturnsTheButtonsResult) {
    QString caption, text;
    QStringList buttons;
    // Must be registered before MessageDlgT is called, which returns only after this callback has
    // clicked a button.
    kvntest::OnNextModal([&](QWidget* box) {
        caption = box->windowTitle();
        text = static_cast<QMessageBox*>(box)->text();
        for (QPushButton* b : box->findChildren<QPushButton*>()) buttons << b->text();
        ButtonNamed(box, "No")->click();
    });
    EXPECT_EQ(
        kvn::MessageDlgT("Abmelden", "Wirklich?", kvn::TMsgDlgType::Confirmation, kvn::mbYes | kvn::mbNo),
        kvn::mrNo);
    EXPECT_EQ(caption, "Log out");
    EXPECT_EQ(text, "Really?");
    // What counts is which buttons exist, not the order in which findChildren returns them.
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"No", "Yes"}));
}

TEST(QuestionDlg, CustomButtonsAndEscape) {
    const std::vector<std::pair<QString, int>> buttons = {
        {"Angehakte trennen", kvn::mrYes}, {"Nichts trennen", kvn::mrNo}, {"Abbrechen", kvn::mrCancel}};
    kvntest::OnNextModal([](QWidget* box) { ButtonNamed(box, "Nichts trennen")->click(); });
    EXPECT_EQ(kvn::QuestionDlgT("Frage", "Text", kvn::TMsgDlgType::Warning, buttons), kvn::mrNo);
    // Escape has to pick the entry carrying mrCancel, here "Abbrechen", though no button is
    // clicked.
    kvntest::OnNextModal([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(kvn::QuestionDlgT("Frage", "Text", kvn::TMsgDlgType::Warning, buttons), kvn::mrCancel);
}

// Return presses the default button, Escape the safe answer; neither may give a risky "Ja".
TEST(MessageDlg, ReturnAndEscape) {
    struct Case {
        const char* name;
        kvn::TMsgDlgButtons buttons;
        // mrNone names no default, and Return then gives the first button, Yes; mrNo moves the
        // default to No.
        int defaultResult;
        Qt::Key key;
        int result;
    } cases[] = {
        {"Return, first is default", kvn::mbYes | kvn::mbNo, kvn::mrNone, Qt::Key_Return, kvn::mrYes},
        {"Return, No is default", kvn::mbYes | kvn::mbNo, kvn::mrNo, Qt::Key_Return, kvn::mrNo},
        {"Escape gives No", kvn::mbYes | kvn::mbNo, kvn::mrNone, Qt::Key_Escape, kvn::mrNo},
        {"Escape prefers Cancel", kvn::mbYes | kvn::mbNo | kvn::mbCancel, kvn::mrNone, Qt::Key_Escape,
         kvn::mrCancel},
    };
    for (const Case& c : cases) {
        kvntest::OnNextModal([&](QWidget* box) { QTest::keyClick(box, c.key); });
        EXPECT_EQ(kvn::MessageDlgT("Frage", "Text", kvn::TMsgDlgType::Warning, c.buttons, c.defaultResult),
                  c.result)
            << c.name;
    }
}

TEST(InputDialog, LaysOutFieldsAndWritesBackOnlyOnOk) {
    QStringList values = {"anna", "", ""};
    bool admin = false;
    QRect firstEdit, okButton;
    QSize size;
    kvntest::OnNextModal([&](QWidget* dialog) {
        // The fields come in the order of their labels, so index 1 is "Passwort", the one whose
        // flag is true in the call below and whose input is therefore hidden.
        const auto edits = dialog->findChildren<QLineEdit*>();
        ASSERT_EQ(edits.size(), 3);
        firstEdit = edits[0]->geometry();
        EXPECT_EQ(edits[1]->echoMode(), QLineEdit::Password);
        EXPECT_EQ(edits[2]->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(dialog->focusWidget(), edits[1]);  // the first empty field
        edits[1]->setText("geheim");
        edits[2]->setText("Anna Muster");
        dialog->findChild<QCheckBox*>()->setChecked(true);
        okButton = ButtonNamed(dialog, "OK")->geometry();
        size = dialog->size();
        ButtonNamed(dialog, "OK")->click();
    });
    ASSERT_TRUE(kvn::InputDialog(nullptr, "Konto", "Kurzer Text", {"Benutzer", "Passwort", "Name"}, values,
                                 {false, true, false}, &admin));
    EXPECT_EQ(values, QStringList({"anna", "geheim", "Anna Muster"}));
    EXPECT_TRUE(admin);
    // text 52 px at y 14, fields from y 74 (34 each), check box 32, 8 spacing
    EXPECT_EQ(firstEdit, QRect(220, 74, 284, 23));
    // With three rows this is y 74 + 102 + 32 + 8 = 216, and the dialog ends 42 px below that, at
    // a height of 258.
    EXPECT_EQ(okButton, QRect(300, 74 + 3 * 34 + 32 + 8, 100, 28));
    EXPECT_EQ(size, QSize(520, okButton.top() + 42));

    kvntest::OnNextModal([](QWidget* dialog) {
        // The field is edited before cancelling, so the unchanged list afterwards shows that the
        // edit was dropped and not merely that nothing was typed.
        dialog->findChildren<QLineEdit*>()[0]->setText("changed");
        ButtonNamed(dialog, "Abbrechen")->click();
    });
    QStringList kept = {"x"};
    // No pointer for the check box is passed here; the dialog must work without one.
    EXPECT_FALSE(kvn::InputDialog(nullptr, "Konto", "", {"Feld"}, kept, {false}));
    EXPECT_EQ(kept, QStringList({"x"}));
}

TEST(InputDialog, ALongFieldLabelWrapsAndItsRowMakesRoomForIt) {
    const QString longLabel = "Passwort für die Sicherung wiederholen (mindestens 8 Zeichen)";
    QRect label, nextEdit;
    int lineHeight = 0;
    kvntest::OnNextModal([&](QWidget* dialog) {
        for (QLabel* l : dialog->findChildren<QLabel*>())
            if (l->text() == longLabel) {
                // Copied while the dialog is open, as the checks run after InputDialog has
                // returned.
                label = l->geometry();
                lineHeight = l->fontMetrics().height();
            }
        nextEdit = dialog->findChildren<QLineEdit*>()[1]->geometry();
        ButtonNamed(dialog, "Abbrechen")->click();
    });
    QStringList values = {"", ""};
    kvn::InputDialog(nullptr, "Sicherung", "", {longLabel, "Kurz"}, values, {true, true});
    EXPECT_EQ(label.width(), 200);
    // At 200 px the text needs at least two lines; a label kept at one line's height would cut it
    // off.
    EXPECT_GE(label.height(), 2 * lineHeight);      // the whole text, wrapped
    // The second row must move down with the label instead of staying at the usual 34 px distance.
    EXPECT_GE(nextEdit.top(), label.bottom() + 8);  // the next row starts below it
}

}  // namespace
