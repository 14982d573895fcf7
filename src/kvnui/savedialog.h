#pragma once

#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace kvn {

// What a save dialog asks for: title and filter in German (the filter in its classic
// "text|pattern" form), the default suffix and the proposed file name.
struct TSaveRequest {
    std::string title;
    std::string filter;
    QString suffix;
    QString proposed;
};

// The program's save dialog, translated, asking before it overwrites a file. The chosen path;
// empty when cancelled.
QString AskSavePath(QWidget* owner, const TSaveRequest& request);

// Tests answer the save dialogs themselves through this; empty: the real dialog.
inline std::function<QString(const TSaveRequest&)> SavePathHook;

}  // namespace kvn
