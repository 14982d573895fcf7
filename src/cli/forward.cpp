// kvn forward: keeps the local ports of the matching targets open and names them as they come and go.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <utility>

#include "cli/console.h"
#include "cli/exitcodes.h"
#include "cli/verbs.h"
#include "kvnlang/kvnlang.h"
#include "platform/stopsignals.h"
#include "techclient/techclient.h"

namespace kvn::cli {

namespace {

// Both the pause between rounds and the longest wait passed to waitForStop at a time.
constexpr int64_t kTickMs = 200;

using TTargetName = std::pair<std::string, std::string>;  // customer and target

// A name from the server as one field of a tab-separated line.
std::string Field(std::string text) {
    // Tabs and line breaks are below 0x20 and would split the line or its fields; "A\tB" becomes
    // "A B". The unsigned cast keeps UTF-8 bytes from counting as negative and being replaced.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return text;
}

// Compares byte by byte without regard to case. The casts are needed because tolower is undefined
// for negative char values other than EOF.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The targets with a local port that match the words given (customer, then target name).
std::map<TTargetName, uint16_t> MatchingPorts(const TTargetInfoArray& targets,
                                              const std::vector<std::string>& words) {
    // Keyed by customer and target, so the lines come out sorted and two entries with the same
    // names leave one, the later.
    std::map<TTargetName, uint16_t> ports;
    for (const TTargetInfo& t : targets) {
        if (!t.has || t.lport == 0) continue;
        // No words match everything, one word matches all targets of that customer, two words
        // narrow it to a target name.
        if (!words.empty() && !SameName(words[0], t.customer)) continue;
        if (words.size() > 1 && !SameName(words[1], t.tname)) continue;
        ports[{t.customer, t.tname}] = t.lport;
    }
    return ports;
}

void PrintTarget(const TTargetName& name, const std::string& where) {
    PrintLine(Field(name.first) + "\t" + Field(name.second) + "\t" + where);
}

// Lines for the ports that came, changed or went since the last call.
void PrintChanges(const std::map<TTargetName, uint16_t>& before, const std::map<TTargetName, uint16_t>& now) {
    // Departures are written before arrivals and changes. With A:1000 and B:2000 before, and
    // B:2001 and C:3000 now, the lines are A with "-", then B with 2001, then C with 3000.
    for (const auto& [name, port] : before)
        if (!now.contains(name)) PrintTarget(name, "-");
    for (const auto& [name, port] : now)
        if (auto it = before.find(name); it == before.end() || it->second != port)
            PrintTarget(name, "http://127.0.0.1:" + std::to_string(port));
}

// A pinned port another program holds is named, not moved: kExitFailed then.
int ReportTakenPins(const TTechClient& client) {
    const std::vector<std::string> taken = client.PinnedPortsTaken();
    if (taken.empty()) return kExitOk;
    const TPortMemory memory = client.GetPortMemory();
    for (const std::string& pin : taken)
        if (auto it = memory.pinned.find(pin); it != memory.pinned.end())
            PrintError(T("Der festgelegte lokale Port ist belegt:") + " " + std::to_string(it->second));
    return kExitFailed;
}

}  // namespace

int KeepForwarding(const TCliContext& context, TTechClient& client, const std::vector<std::string>& words,
                   bool once, const std::function<bool(int64_t)>& waitForStop) {
    std::map<TTargetName, uint16_t> shown;
    TTechListsKey shownKey;  // while it stays, the targets and their ports stay: nothing to compare
    bool exhaustedShown = false;
    int code = kExitOk;
    while (code == kExitOk) {
        if (!client.LoggedIn()) {
            SavePorts(context, client);
            return ConnectionLost(client);
        }
        if (TTechListsKey key = client.ListsKey(); key != shownKey) {
            shownKey = std::move(key);  // read before the targets: a change in between shows next time
            std::map<TTargetName, uint16_t> now = MatchingPorts(client.GetTargets(), words);
            PrintChanges(shown, now);
            shown = std::move(now);
        }
        if (const bool exhausted = client.LocalPortsExhausted(); exhausted != exhaustedShown) {
            exhaustedShown = exhausted;
            if (exhausted) PrintError(TTechClient::NoFreeLocalPortText(client.FirstPort()));
        }
        code = ReportTakenPins(client);
        if (once || waitForStop(kTickMs)) break;
        client.Poll();
    }
    SavePorts(context, client);
    client.Disconnect();
    return code;
}

int Forward(const TCliContext& context, const TArguments& args,
            const std::function<bool(int64_t)>& waitForStop) {
    if (args.words.size() > 2) return UsageError("forward", T("Zu viele Angaben."));
    // atoi accepts loose input, so the number is turned back into text and compared: "080" gives
    // "80" and "80x" gives "80", and both are rejected. An empty value gives "0" and fails as
    // well, while a plain 0 passes and lifts the pin.
    const int port = args.Has("port") ? std::atoi(args.Value("port").c_str()) : 0;
    if (args.Has("port") &&
        (args.words.size() != 2 || port < 0 || port > 65535 || std::to_string(port) != args.Value("port")))
        return UsageError("forward",
                          T("--port N braucht KUNDE und ZIEL und einen Port von 1 bis 65535 (0 hebt "
                            "die Festlegung auf)."));
    TTechClient client(context.settings.FirstPort);
    LoadPorts(context, client);
    // Set after the stored ports are loaded and before the login, so the pin is in place before
    // the server's targets arrive.
    if (args.Has("port")) client.PinLocalPort(args.words[0], args.words[1], static_cast<uint16_t>(port));
    if (const int code = LogIn(context, args, client); code != kExitOk) return code;
    if (const int code = WaitForFirstState(client); code != kExitOk) return code;
    return KeepForwarding(context, client, args.words, args.Has("once"), waitForStop);
}

int RunForward(const TCliContext& context, const std::vector<std::string>& argv) {
    TArguments args;
    std::string error;
    if (!ParseArguments(argv, WithLoginOptions({{"once", false}, {"port", true}}), args, error))
        return UsageError("forward", error);
    // Before the client starts its threads, so that they leave the signals to this one.
    TStopSignals stop;
    // The lambda refers to stop, which outlives the call because Forward returns only when
    // forwarding has ended.
    return Forward(context, args, [&stop](int64_t ms) { return stop.Wait(ms); });
}

}  // namespace kvn::cli
