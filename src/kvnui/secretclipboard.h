#pragma once

#include <QString>
#include <chrono>

namespace kvn {

// How long a secret copied by the user stays on the clipboard.
inline constexpr std::chrono::milliseconds kSecretClipboardTime{60000};

// Puts a secret on the clipboard and takes it off again after the given time, unless the
// clipboard holds something else by then. The clearing outlives the window that copied.
void CopySecretToClipboard(const QString& secret, std::chrono::milliseconds keep = kSecretClipboardTime);

}  // namespace kvn
