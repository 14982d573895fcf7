#pragma once

#include <string>

namespace kvn::cli {

// Results go to standard output, one line each, flushed at once (a script reads them as they
// come); messages, questions and prompts go to standard error as "kvn: text".
void PrintLine(const std::string& text);
void PrintError(const std::string& text);

// A question on the terminal, answered with yes or no; no without a terminal or at end of input.
bool AskYes(const std::string& question);

// A prompt on the terminal and the line typed; hidden switches the echo off. False without a
// terminal or at end of input.
bool AskLine(const std::string& prompt, bool hidden, std::string& answer);

}  // namespace kvn::cli
