/*
 * Reads a line from standard input and, on a terminal, changes its settings around the read to
 * hide the typing.
 */
#include "platform/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace kvn {

bool StdinIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

bool ReadHiddenLine(std::string& line) {
    termios saved{};
    // Fails for a pipe or a file, whose input is then read without touching any settings.
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;  // the user still sees that Return was taken
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (read && line.ends_with('\r')) line.pop_back();
    return read;
}

}  // namespace kvn
