#pragma once

#include <string>

namespace kvn {

// Standard input is a terminal (a person can answer a question there).
bool StdinIsTerminal();

// Reads one line from standard input with the terminal's echo switched off (restored before the
// return), without its line ending. False at the end of input. Where standard input is no
// terminal the line is read as it comes.
bool ReadHiddenLine(std::string& line);

}  // namespace kvn
