#pragma once

#include <QApplication>
#include <exception>
#include <functional>
#include <string>

namespace kvn {

// The last guard against a fault: an exception that escapes an event handler is caught where
// the event loop hands the event over, reported, and the program goes on (its tunnels run on
// threads of their own). Outside input never gets this far; the count shows when something did.
class TGuardedApplication : public QApplication {
  public:
    TGuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Counts the exception and hands its line to the sink (the main window's log panel), or to
// stderr while no sink is set.
void ReportEscaped(const std::exception* error);
// How many exceptions reached a guard in this process.
int EscapedCount();
// Where reported lines go; an empty function: stderr.
void SetEscapeSink(std::function<void(const std::string& line)> sink);

}  // namespace kvn
