#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

namespace kvn {

// The modal input dialog most views use: an optional explanation, one labelled edit per field
// (masked ones for passwords) and, when admin is given, an "Administrator" check box. Texts
// and labels come in translated. Values (and the flag) are written back only on OK.
bool InputDialog(QWidget* owner, const QString& caption, const QString& text, const QStringList& labels,
                 QStringList& values, const std::vector<bool>& masked, bool* admin = nullptr);

}  // namespace kvn
