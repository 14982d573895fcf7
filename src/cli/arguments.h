#pragma once

#include <map>
#include <string>
#include <vector>

namespace kvn::cli {

// An option a verb accepts: "--name" alone, or "--name VALUE" / "--name=VALUE".
struct TOptionSpec {
    const char* name;  // without the dashes
    bool takesValue;
};

// A command line after the verb: the words in order and the options by name.
struct TArguments {
    std::vector<std::string> words;
    std::map<std::string, std::string> options;

    bool Has(const std::string& name) const { return options.contains(name); }
    std::string Value(const std::string& name) const;
};

// Splits args by the accepted options; "--" ends the options. False with a message (already
// translated) for an unknown option, a missing value or a value given to a switch.
bool ParseArguments(const std::vector<std::string>& args, const std::vector<TOptionSpec>& accepted,
                    TArguments& parsed, std::string& error);

// The value of "--name VALUE" or "--name=VALUE" anywhere in args, before the full parse (the
// settings file decides the language the parse speaks in).
std::string EarlyOption(const std::vector<std::string>& args, const std::string& name);

}  // namespace kvn::cli
