#pragma once

#include <string>
#include <vector>

#include "devserver/core/server.h"

namespace kvn::dev {

// Reads the command line (without the program name). False with an English error for an unknown
// option, a missing or unusable value. help is set for --help.
bool ParseOptions(const std::vector<std::string>& args, TDevOptions& options, bool& help, std::string& error);

// What --help prints.
std::string HelpText();

}  // namespace kvn::dev
