/*
 * Asks for a save path with a Qt dialog set up from a classic filter string, and turns cancelling
 * or an empty selection into an empty string.
 */
#include "clientform/shared/savefiledialog.h"

#include <QFileDialog>

#include "kvnui/qtext.h"

namespace kvn {

QString SaveFileDialog(QWidget* owner, const QString& caption, const QString& filter,
                       const QString& proposed) {
    QFileDialog dialog(owner, caption, QString(), FileFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);  // asking before overwriting is its default
    // "*.zip" or "*.csv;*.txt": the first pattern's extension.
    const QString pattern = filter.section('|', 1, 1).section(';', 0, 0);
    // For "ZIP|*.zip;*.bak" the pattern is "*.zip" and the suffix "zip"; a pattern not starting
    // with "*." sets no suffix.
    if (pattern.startsWith(QStringLiteral("*."))) dialog.setDefaultSuffix(pattern.mid(2));
    dialog.selectFile(proposed);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().front()
               : QString();
}

}  // namespace kvn
