#pragma once

#include <QApplication>

namespace kvn {

// The hourglass cursor while the client waits for the server, for the life of the object.
class THourglass {
  public:
    THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~THourglass() { QApplication::restoreOverrideCursor(); }
    THourglass(const THourglass&) = delete;
    THourglass& operator=(const THourglass&) = delete;
};

}  // namespace kvn
