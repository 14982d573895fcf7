/*
 * Terminal input and output for the verbs. AskYes builds on AskLine, which refuses without a
 * terminal, so a script gets "no" instead of a hang.
 */
#include "cli/console.h"

#include <iostream>

#include "kvnlang/kvnlang.h"
#include "platform/terminal.h"

namespace kvn::cli {

namespace {

// Texts shared with the dialogs break their lines for a window ("\r\n").
std::string TerminalText(std::string text) {
    // Only the carriage returns go; "a\r\nb" becomes "a\nb" and keeps its line break.
    for (size_t at; (at = text.find('\r')) != std::string::npos;) text.erase(at, 1);
    return text;
}

// Changes ASCII letters only, so the bytes of a UTF-8 umlaut stay intact.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

void PrintLine(const std::string& text) {
    std::cout << text << std::endl;
}

void PrintError(const std::string& text) {
    std::cerr << "kvn: " << TerminalText(text) << std::endl;
}

bool AskYes(const std::string& question) {
    std::string answer;
    if (!AskLine(question + " " + T("[j/N]") + " ", false, answer)) return false;
    answer = Lower(answer);
    // The English answers count in every language; an empty line means no.
    return answer == Lower(T("j")) || answer == Lower(T("ja")) || answer == "y" || answer == "yes";
}

bool AskLine(const std::string& prompt, bool hidden, std::string& answer) {
    if (!StdinIsTerminal()) return false;
    std::cerr << TerminalText(prompt) << std::flush;
    if (hidden) return ReadHiddenLine(answer);
    if (!std::getline(std::cin, answer)) return false;
    if (answer.ends_with('\r')) answer.pop_back();
    return true;
}

}  // namespace kvn::cli
