/*
 * Wraps Qt's event delivery so that an exception from a handler becomes a counted report line
 * instead of leaving the event loop. The counter and the sink are plain file-level state without a
 * lock.
 */
#include "kvnui/eventguard.h"

#include <cstdio>
#include <utility>

#include "kvnlang/kvnlang.h"

namespace kvn {

namespace {

// Used on the GUI thread only: that is where events are handed over.
int escapedCount = 0;
// While this is empty it tests as false, which sends the lines to stderr.
std::function<void(const std::string&)> escapeSink;

}  // namespace

TGuardedApplication::TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TGuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ReportEscaped(&e);
    } catch (...) {
        // Null stands for a thrown object that is not a std::exception and so has no text to show.
        ReportEscaped(nullptr);
    }
    // After an exception the event counts as not handled.
    return false;
}

void ReportEscaped(const std::exception* error) {
    ++escapedCount;
    const std::string line = T("Interner Fehler, das Programm läuft weiter: ") +
                             (error ? error->what() : T("unbekannte Ausnahme"));
    if (escapeSink)
        escapeSink(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

int EscapedCount() {
    return escapedCount;
}

void SetEscapeSink(std::function<void(const std::string& line)> sink) {
    escapeSink = std::move(sink);
}

}  // namespace kvn
