#include "kvnui/savedialog.h"

#include <QFileDialog>

#include "kvnui/qtext.h"

namespace kvn {

QString AskSavePath(QWidget* owner, const TSaveRequest& request) {
    if (SavePathHook) return SavePathHook(request);
    // The filter's text is what the dialog shows.
    QFileDialog dialog(owner, TQ(request.title), request.proposed, TQ(request.filter).section('|', 0, 0));
    dialog.setAcceptMode(QFileDialog::AcceptSave);  // asks before overwriting by default
    dialog.setDefaultSuffix(request.suffix);
    dialog.selectFile(request.proposed);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().front()
               : QString();
}

}  // namespace kvn
