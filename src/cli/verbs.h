#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/session.h"

namespace kvn::cli {

// One verb of kvn; run gets the words after the verb and gives the exit code.
struct TVerb {
    const char* name;
    int (*run)(const TCliContext& context, const std::vector<std::string>& args);
};

int RunLogin(const TCliContext& context, const std::vector<std::string>& args);
int RunList(const TCliContext& context, const std::vector<std::string>& args);
int RunForward(const TCliContext& context, const std::vector<std::string>& args);

int RunOpen(const TCliContext& context, const std::vector<std::string>& args);
int RunCredentials(const TCliContext& context, const std::vector<std::string>& args);

// forward with the stop request given: waitForStop waits up to the milliseconds given and tells
// whether the user asked to end.
int Forward(const TCliContext& context, const TArguments& args,
            const std::function<bool(int64_t)>& waitForStop);

// Keeps the local ports of the logged-in client open (and remembers them at the end) and prints the lines of
// the targets that match words (customer, target) as they come and go, until waitForStop says so (once: after
// the first lines) or the connection ends (kExitLost). Ends the connection.
int KeepForwarding(const TCliContext& context, TTechClient& client, const std::vector<std::string>& words,
                   bool once, const std::function<bool(int64_t)>& waitForStop);

// The verbs in the order the help lists them.
const std::vector<TVerb>& Verbs();

// Prints a complaint about the command line and where the verb's help is; kExitUsage.
int UsageError(const std::string& verb, const std::string& text);

}  // namespace kvn::cli
