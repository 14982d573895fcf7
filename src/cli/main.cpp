// kvn: the technician's client on the command line.
#include <iostream>

#include "cli/console.h"
#include "cli/exitcodes.h"
#include "cli/help.h"
#include "cli/verbs.h"
#include "kvnlang/kvnlang.h"
#include "platform/filelimit.h"
#include "platform/paths.h"

namespace {

using namespace kvn::cli;

// The settings file the desktop client uses, unless --ini names another; its language for every text.
TCliContext LoadContext(const std::vector<std::string>& args) {
    TCliContext context;
    // The verb parses its options in full only later, but the language and the settings are needed
    // before that, so --ini is picked out ahead.
    context.iniPath = EarlyOption(args, "ini");
    if (context.iniPath.empty())
        context.iniPath = kvn::ResolveIniPath(kvn::SettingsFolder(kvn::ExecutablePath()));
    context.settings = kvn::LoadClientSettings(context.iniPath);
    // The language is chosen before the table is loaded, and both come before the first text is
    // printed.
    kvn::SetLanguage(kvn::EffectiveLanguage(context.settings));
    kvn::LoadTable();
    return context;
}

// Words after "--" are plain arguments: "kvn open -- --help" does not ask for help.
bool AsksForHelp(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") return false;
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    kvn::RaiseOpenFileLimit();  // a local port per target
    const std::vector<std::string> args(argv + 1, argv + argc);
    const TCliContext context = LoadContext(args);
    // Only the first argument can be the verb, so "kvn --ini FILE list" ends as an unknown
    // command.
    const std::string verb = args.empty() ? std::string() : args[0];
    if (verb == "--help" || verb == "-h" || verb == "help") {
        std::cout << GeneralHelp();
        return kExitOk;
    }
    if (verb == "--version") {
        PrintLine(VersionText());
        return kExitOk;
    }
    for (const TVerb& known : Verbs()) {
        if (verb != known.name) continue;
        if (AsksForHelp(args)) {
            std::cout << VerbHelp(verb);
            return kExitOk;
        }
        // Dropping the first element is valid because a verb has matched, so args holds at least
        // that one word.
        return known.run(context, {args.begin() + 1, args.end()});
    }
    PrintError(verb.empty() ? kvn::T("Kein Befehl angegeben.") : kvn::T("Unbekannter Befehl: ") + verb);
    PrintError(kvn::T("Hilfe:") + " kvn --help");
    return kExitUsage;
}
