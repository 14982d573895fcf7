#pragma once

#include <QString>

class QWidget;

namespace kvn {

// The save dialog for a file the client writes. filter in its classic "text|pattern|…" form (the
// texts are what the dialog offers, the first pattern's extension is added to a name typed without
// one);
// proposed is the file name offered. Asks before overwriting. Empty when cancelled.
QString SaveFileDialog(QWidget* owner, const QString& caption, const QString& filter,
                       const QString& proposed);

}  // namespace kvn
