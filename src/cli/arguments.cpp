/*
 * Turns the arguments after a verb into words and named options, checked against the options that
 * verb accepts. ParseArguments does the full split and stops at the first error; EarlyOption picks
 * out one value beforehand and reports nothing.
 */
#include "cli/arguments.h"

#include <algorithm>

#include "kvnlang/kvnlang.h"

namespace kvn::cli {

// Empty for an absent option as well as for a switch; Has tells them apart.
std::string TArguments::Value(const std::string& name) const {
    auto it = options.find(name);
    return it == options.end() ? std::string() : it->second;
}

bool ParseArguments(const std::vector<std::string>& args, const std::vector<TOptionSpec>& accepted,
                    TArguments& parsed, std::string& error) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A single dash does not make an option, so "-x" is a word.
        if (optionsEnded || !arg.starts_with("--")) {
            parsed.words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t equals = arg.find('=');
        // For "--port=80" equals is 6, so four characters from position 2 give "port".
        const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        auto spec = std::find_if(accepted.begin(), accepted.end(),
                                 [&](const TOptionSpec& s) { return name == s.name; });
        if (spec == accepted.end()) {
            error = T("Unbekannte Option: ") + arg;
            return false;
        }
        if (!spec->takesValue) {
            if (equals != std::string::npos) {
                error = T("Die Option nimmt keinen Wert: ") + "--" + name;
                return false;
            }
            // The bare index creates an empty entry, which is what Has looks for.
            parsed.options[name];
            continue;
        }
        if (equals != std::string::npos) {
            parsed.options[name] = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, even one with dashes.
            parsed.options[name] = args[++i];
        } else {
            error = T("Der Option fehlt ihr Wert: ") + arg;
            return false;
        }
    }
    return true;
}

std::string EarlyOption(const std::vector<std::string>& args, const std::string& name) {
    const std::string flag = "--" + name;
    for (size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == flag && i + 1 < args.size()) return args[i + 1];
        if (args[i].starts_with(flag + "=")) return args[i].substr(flag.size() + 1);
    }
    return {};
}

}  // namespace kvn::cli
