/*
 * Holds the table that maps each verb's name to its function, which main searches for dispatch,
 * and the shared answer to a wrong command line.
 */
#include "cli/verbs.h"

#include "cli/console.h"
#include "cli/exitcodes.h"
#include "kvnlang/kvnlang.h"

namespace kvn::cli {

const std::vector<TVerb>& Verbs() {
    static const std::vector<TVerb> verbs = {
        {"login", &RunLogin},
        {"list", &RunList},
        {"forward", &RunForward},
        {"open", &RunOpen},
        {"credentials", &RunCredentials},
    };
    return verbs;
}

int UsageError(const std::string& verb, const std::string& text) {
    PrintError(text);
    PrintError(T("Hilfe:") + " kvn " + verb + " --help");
    return kExitUsage;
}

}  // namespace kvn::cli
