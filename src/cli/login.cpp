// kvn login: trust the server, log in and keep the address and user for the next time.
#include "cli/console.h"
#include "cli/exitcodes.h"
#include "cli/verbs.h"
#include "kvnlang/kvnlang.h"
#include "techclient/techclient.h"

namespace kvn::cli {

int RunLogin(const TCliContext& context, const std::vector<std::string>& argv) {
    TArguments args;
    std::string error;
    if (!ParseArguments(argv, WithLoginOptions({}), args, error)) return UsageError("login", error);
    if (args.words.size() > 1) return UsageError("login", T("Zu viele Angaben."));
    // An address on the command line wins over the saved one; if both are empty, LogIn reports it.
    const std::string url = args.words.empty() ? context.settings.ServerUrl : args.words[0];

    TTechClient client(context.settings.FirstPort);
    if (const int code = LogIn(context, args, url, client); code != kExitOk) return code;
    // Reached only after a successful login, so a failed attempt leaves the saved address and user
    // as they were. The context is const, hence the copy; settings other than these three go back
    // as they were loaded.
    TClientSettings settings = context.settings;
    settings.ServerUrl = url;
    settings.UserName = client.User();
    settings.FirstPort = client.FirstPort();
    SaveLoginSettings(context.iniPath, settings);
    PrintLine(T("Angemeldet als") + " " + client.User() + " (" + client.Role() + ") " + T("bei") + " " + url);
    client.Disconnect();
    return kExitOk;
}

}  // namespace kvn::cli
