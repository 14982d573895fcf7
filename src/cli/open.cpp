// kvn open: the desktop client's browser launch from the shell; the tunnels stay open for the
// browser until Ctrl-C or SIGTERM.
#include <algorithm>

#include "cli/console.h"
#include "cli/exitcodes.h"
#include "cli/verbs.h"
#include "kvnlang/kvnlang.h"
#include "platform/stopsignals.h"
#include "techclient/browsercommand.h"
#include "techclient/techclient.h"

namespace kvn::cli {

namespace {

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The customer's target of that name, else its first one, with a local proxy port.
const TTargetInfo* FindTarget(const TTargetInfoArray& targets, const std::vector<std::string>& words) {
    for (const TTargetInfo& t : targets)
        if (t.has && t.pport != 0 && SameName(t.customer, words[0]) &&
            (words.size() < 2 || SameName(t.tname, words[1])))
            return &t;
    return nullptr;
}

}  // namespace

int RunOpen(const TCliContext& context, const std::vector<std::string>& argv) {
    TArguments args;
    std::string error;
    if (!ParseArguments(argv, WithLoginOptions({}), args, error)) return UsageError("open", error);
    if (args.words.empty()) return UsageError("open", T("Welcher Kunde?"));
    if (args.words.size() > 2) return UsageError("open", T("Zu viele Angaben."));
    const std::string exe = FindBrowser(context.settings.BrowserPath);
    if (exe.empty()) {
        PrintError(T("Weder Edge noch Chrome wurde gefunden.") + " " +
                   T("Bitte in kvnclient.ini unter [Browser] den Pfad eintragen (Path=...)."));
        return kExitFailed;
    }

    TStopSignals stop;  // before the client's threads, so that they leave the signals to this one
    TTechClient client(context.settings.FirstPort);
    LoadPorts(context, client);
    if (const int code = LogIn(context, args, client); code != kExitOk) return code;
    if (const int code = WaitForFirstState(client); code != kExitOk) return code;
    const TTargetInfoArray targets = client.GetTargets();
    const TTargetInfo* target = FindTarget(targets, args.words);
    if (target == nullptr) {
        client.Disconnect();
        PrintError(T("Kein passendes Ziel: Der Kunde ist nicht verbunden oder hat kein solches Ziel."));
        return kExitFailed;
    }
    if (!StartBrowser(*target, exe, error)) {
        client.Disconnect();
        PrintError(T("Der Browser ließ sich nicht starten: ") + exe + " (" + error + ")");
        return kExitFailed;
    }
    PrintError(T("Browser gestartet. Die lokalen Ports bleiben offen bis Strg+C."));
    return KeepForwarding(context, client, {target->customer}, false,
                          [&stop](int64_t ms) { return stop.Wait(ms); });
}

}  // namespace kvn::cli
