#pragma once

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "techclient/clientsettings.h"

namespace kvn {
class TTechClient;
}

namespace kvn::cli {

// The settings file and what it holds, found as the desktop client finds it (or named with --ini).
struct TCliContext {
    std::string iniPath;
    TClientSettings settings;
};

// The options of every verb that logs in, followed by the verb's own.
std::vector<TOptionSpec> WithLoginOptions(std::vector<TOptionSpec> own);

// Connects to url (empty: the saved address), checks the server's key against the trusted keys
// and logs in with the user of --user or the saved one. The fingerprint question, the password
// and the code come from the options, the environment or the terminal. kExitOk with the client
// logged in; otherwise the exit code, after telling the user why.
int LogIn(const TCliContext& context, const TArguments& args, const std::string& url, TTechClient& client);

// The same with a fresh client on the saved port range, for the verbs that only log in and work.
int LogIn(const TCliContext& context, const TArguments& args, TTechClient& client);

// The saved address's remembered and pinned local ports from the settings file into the client
// (before the login), and back with the ports of this run (before the end).
void LoadPorts(const TCliContext& context, TTechClient& client);
void SavePorts(const TCliContext& context, const TTechClient& client);

// Waits until the first state after the login has arrived (the lists are complete then); kExitLost
// after telling why when the connection ends first.
int WaitForFirstState(TTechClient& client);

// Tells why the connection ended; kExitLost.
int ConnectionLost(TTechClient& client);

}  // namespace kvn::cli
