/*
 * Copies secrets with a lifetime of 10 ms and checks that the clipboard is emptied afterwards
 * unless other text has replaced the secret.
 */
#include "kvnui/secretclipboard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTimer>

namespace {

using namespace std::chrono_literals;

TEST(SecretClipboard, TheSecretIsTakenOffAgainButNothingCopiedAfterIt) {
    QClipboard* clipboard = QApplication::clipboard();
    kvn::CopySecretToClipboard("KVNZK-1111", 10ms);
    EXPECT_EQ(clipboard->text(), "KVNZK-1111");
    EXPECT_TRUE(QTest::qWaitFor([&] { return clipboard->text().isEmpty(); }));

    // The timer needs the event loop, which runs again only in qWaitFor, so the other text is in
    // place before the clearing is due.
    kvn::CopySecretToClipboard("KVNZK-2222", 10ms);
    clipboard->setText("copied later by the user");
    bool cleared = false;  // a timer started later with the same time runs after the clearing
    QTimer::singleShot(10ms, qApp, [&] { cleared = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return cleared; }));
    EXPECT_EQ(clipboard->text(), "copied later by the user");
}

}  // namespace
