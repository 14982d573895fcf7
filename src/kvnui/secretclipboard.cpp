/*
 * Copies a text and starts a timer that clears the clipboard only if it still holds that same
 * text.
 */
#include "kvnui/secretclipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QTimer>

namespace kvn {

void CopySecretToClipboard(const QString& secret, std::chrono::milliseconds keep) {
    QApplication::clipboard()->setText(secret);
    QTimer::singleShot(keep, qApp, [secret] {
        QClipboard* clipboard = QApplication::clipboard();
        if (clipboard->text() == secret) clipboard->clear();
    });
}

}  // namespace kvn
