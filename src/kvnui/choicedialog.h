#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

namespace kvn {

// Where a choice dialog places its parts: the client size, the radio group and the top of the
// OK and cancel buttons (100 × 28 each, at x = 160 and 268).
struct TChoiceLayout {
    int width = 380, height = 172;
    QRect group{12, 10, 356, 110};
    int buttonTop = 132;
};

// A modal dialog with one titled group of radio buttons, centred on the owner's window. Texts
// come in translated. The chosen item's index on OK, else -1.
int ChoiceDialog(QWidget* owner, const QString& caption, const QString& groupTitle, const QStringList& items,
                 int selected, const TChoiceLayout& layout);

}  // namespace kvn
