/*
 * Runs JSON commands against a running dev server: one object per line in, one reply object with
 * an "ok" flag per line out. ServeControlConnection takes lines from a socket after a token check
 * and hands each to TControl::Execute, which parses it; TControl::Run then finds the command
 * function by name and calls it. These functions keep no state of their own but act on the
 * server's world, accounts, vault, transfers and sessions. They report failure by returning Fail
 * or by throwing, and Run turns an exception into a failed reply too, so a bad command does not
 * end the connection. Execute also works in process without a socket, as tunnelhold uses it.
 */
#include "devserver/core/control.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "devserver/core/handlers.h"
#include "devserver/core/server.h"
#include "devserver/core/session.h"
#include "devserver/store/asciitext.h"
#include "devserver/store/randomdigits.h"
#include "devserver/store/timetext.h"
#include "devserver/store/totp.h"
#include "kvncryptb/hex.h"

namespace kvn::dev {

namespace {

using nlohmann::json;
using TCommand = json (*)(TDevServer& server, const json& command);

constexpr size_t kMaxControlLine = 65536;
// A control connection has this long to send the token.
constexpr uint32_t kTokenWaitMs = 10000;

// Takes the reply's members as an object and sets "ok" last, so a member of that name in extra is
// overwritten. A braced list of name and value pairs becomes such an object.
json Ok(json extra = json::object()) {
    extra["ok"] = true;
    return extra;
}

json Fail(const std::string& error) {
    return {{"ok", false}, {"error", error}};
}

// A member of the command; a wrong type throws and is answered as a bad command.
std::string Text(const json& command, const char* key, const std::string& def = {}) {
    // Only an absent key gives the default. A key that is present with null still goes through get
    // and throws.
    return command.contains(key) ? command.at(key).get<std::string>() : def;
}
bool Flag(const json& command, const char* key, bool def) {
    return command.contains(key) ? command.at(key).get<bool>() : def;
}

// Logged-in technicians, or only those of the user named in the command.
std::vector<std::shared_ptr<TTechSession>> Targets(TDevServer& server, const json& command,
                                                   bool loggedInOnly) {
    // An empty or absent "user" selects the sessions of all users. The name is compared exactly
    // here, including case.
    std::string user = Text(command, "user");
    // Holds shared pointers, so the selected sessions stay alive while the caller loops over them,
    // even if acting on one removes it from the server.
    std::vector<std::shared_ptr<TTechSession>> out;
    for (auto& s : server.Sessions())
        if ((!loggedInOnly || s->LoggedIn()) && (user.empty() || s->User() == user)) out.push_back(s);
    return out;
}

json Pair(TDevServer& server, const json& command) {
    TScenarioPair pair;
    pair.customer = Text(command, "customer");
    // The default is computed before the lookup, so six digits are drawn even when the command
    // brings its own code. The reply names the code that was used.
    pair.code = Text(command, "code", RandomDigits(6));
    pair.peer = Text(command, "peer", "198.51.100.1");
    pair.number = Text(command, "number");
    if (pair.customer.empty()) return Fail("customer missing");
    int32_t tid = server.World().AddPair(pair, UnixNow());
    server.Log("Kopplungsanfrage von " + pair.customer);
    return Ok({{"tid", tid}, {"code", pair.code}});
}

// Shared by Connect and Disconnect. The world decides first: when it refuses, its text becomes the
// error and nothing is closed or logged.
json SetConnected(TDevServer& server, const json& command, bool connected) {
    std::string name = Text(command, "customer"), text;
    int32_t closed = 0;
    if (!server.World().SetConnected(name, connected, UnixNow(), text, closed)) return Fail(text);
    // SetConnected fills closed; it stays 0 when there are no tunnels to close.
    if (closed != 0) server.CloseCustomerTunnels(closed);
    server.Log(connected ? "Kunde " + name + " ist verbunden."
                         : "Kunde " + name + " hat die Verbindung beendet.");
    // The customer log gets the name and cid as the world stores them, while the server log line
    // above repeats the name from the command.
    std::string stored, cid;
    if (server.World().FindCustomer(name, stored, cid))
        server.LogCustomerEvent(cid, stored, "verbindung", "",
                                connected ? "App verbunden" : "App hat die Verbindung beendet");
    return Ok();
}

json Connect(TDevServer& server, const json& command) {
    return SetConnected(server, command, true);
}
json Disconnect(TDevServer& server, const json& command) {
    return SetConnected(server, command, false);
}

// Creates an account with role "tech" and no TOTP unless the command says otherwise. The secret
// and its URI are in the reply only when "totp" was asked for.
json Account(TDevServer& server, const json& command) {
    std::string user = Text(command, "user"), secret, error;
    bool totp = Flag(command, "totp", false);
    if (!server.Accounts().Create(user, Text(command, "pass"), Text(command, "role", "tech"), totp, UnixNow(),
                                  secret, error))
        return Fail(error);
    server.Changed();
    json reply = Ok();
    if (totp) reply.update({{"secret", secret}, {"uri", TotpUri(secret, user)}});
    // The reply already holds its own copy of the secret, so wiping has to come after the update
    // above.
    Wipe(secret);
    return reply;
}

// The command's "ok" is the result flag shown to the technicians, not that of the reply. "sent"
// counts the sessions selected, so it is 0 with "ok" true when nobody matches.
json Notice(TDevServer& server, const json& command) {
    auto targets = Targets(server, command, true);
    for (auto& s : targets) s->SendResult(Flag(command, "ok", true), Text(command, "text"));
    return Ok({{"sent", targets.size()}});
}

json LogLine(TDevServer& server, const json& command) {
    server.Log(Text(command, "text"));
    return Ok();
}

// Without "on" the command switches silence on; only "on": false ends it.
json Silent(TDevServer& server, const json& command) {
    server.SetSilent(Flag(command, "on", true));
    return Ok();
}

json BadFrame(TDevServer& server, const json& command) {
    auto targets = Targets(server, command, true);
    for (auto& s : targets) s->SendBrokenFrame();
    return Ok({{"sent", targets.size()}});
}

json Drop(TDevServer& server, const json& command) {
    // Unlike Notice and BadFrame, this also takes sessions that have not logged in.
    auto targets = Targets(server, command, false);
    for (auto& s : targets) s->Drop();
    return Ok({{"dropped", targets.size()}});
}

json Status(TDevServer& server, const json&) {
    // One entry per logged-in session, so a user with two sessions is listed twice.
    json users = json::array();
    for (auto& s : server.Sessions())
        if (s->LoggedIn()) users.push_back(s->User());
    return Ok({{"url", server.Url()},
               {"fingerprint", server.Fingerprint()},
               {"setupCode", server.SetupCode()},
               {"technicians", users},
               {"tunnels", server.OpenTunnels()}});
}

// The local port of a target's demo web interface itself (started now when it does not run yet),
// for comparisons of a tunnel with the direct way.
json TargetPort(TDevServer& server, const json& command) {
    const std::string customer = Text(command, "customer"), target = Text(command, "target");
    // The counter is wider than the 16-bit id on purpose: a uint16_t would wrap from 65535 to 0
    // and the loop would never end. Id 0 is not asked for, and the first service that is no proxy
    // and matches both names wins.
    for (uint32_t id = 1; id <= 0xFFFF; ++id) {
        TServiceInfo info;
        if (server.World().DescribeService(static_cast<uint16_t>(id), info) && !info.proxy &&
            info.customer == customer && info.target == target) {
            const uint16_t port = server.Services().LocalPort(static_cast<uint16_t>(id));
            return port == 0 ? Fail("the demo web interface does not start") : Ok({{"port", port}});
        }
    }
    return Fail("no target " + target + " of " + customer);
}

// "offset" is required. The clock is read after the change, so the reply shows the time the new
// offset gives.
json Clock(TDevServer&, const json& command) {
    SetClockOffset(command.at("offset").get<int64_t>());
    return Ok({{"now", UnixNow()}});
}

json OfferVersion(TDevServer& server, const json& command) {
    server.Transfers().ForceVersion(Text(command, "ver"));
    return Ok();
}

json OfferMain(TDevServer& server, const json& command) {
    server.Transfers().ForceMain(Text(command, "main"));
    return Ok();
}

// {"files":[{"name","size","sha"}, ...]}: entries added to every offer; none to stop.
json OfferAdd(TDevServer& server, const json& command) {
    // The whole list is built before the server sees it, so an entry without "size" or with a
    // wrong type throws and leaves the offer as it was. A command without "files" passes an empty
    // list.
    TUpdateFileArray files;
    for (const json& entry : command.value("files", json::array()))
        files.push_back({Text(entry, "name"), entry.at("size").get<int64_t>(), Text(entry, "sha")});
    server.Transfers().AddToOffer(std::move(files));
    return Ok();
}

json DownloadFault(TDevServer& server, const json& command) {
    static const char* const kKinds[] = {"offset",   "name",  "long",    "empty", "early-eof",
                                         "checksum", "error", "silence", "drop",  "delay"};
    TDownloadFault fault;
    fault.kind = Text(command, "kind");
    // A missing "kind" is an empty string, which is not in the list, so it is refused like an
    // unknown one and no fault is armed.
    if (std::find(std::begin(kKinds), std::end(kKinds), fault.kind) == std::end(kKinds))
        return Fail("unknown fault kind");
    fault.after = command.value("after", 0);
    fault.text = Text(command, "text", fault.text);
    // Limits the delay to one minute: 90000 becomes 60000 and -5 becomes 0.
    fault.delayMs = std::clamp(command.value("ms", 0), 0, 60000);
    fault.file = Text(command, "file");
    server.Transfers().ArmFault(fault);
    return Ok();
}

json ZkMode(TDevServer& server, const json& command) {
    std::string error;
    if (!server.Vault().SetMode(Text(command, "mode"), error)) return Fail(error);
    server.Log("Zero Knowledge für Zugangsdaten: Modus " + Text(command, "mode") + ".");
    // Sent only after the vault has accepted the mode, so the technicians are told about the new
    // one.
    SendZkStatusToAll(server);
    return Ok();
}

json CredRight(TDevServer& server, const json& command) {
    std::string user = Text(command, "user"), error;
    if (!server.Accounts().SetRights(user, command.at("right").get<int32_t>(), -1, error)) return Fail(error);
    // Each logged-in session of the user gets the changed rights at once. Names are compared
    // without regard to ASCII case, so "Anna" reaches a session of "anna", which Targets would not
    // select.
    for (auto& s : server.Sessions())
        if (s->LoggedIn() && SameAsciiNoCase(s->User(), user)) SendCredRights(*s);
    server.Changed();
    return Ok();
}

json CredStore(TDevServer& server, const json& command) {
    std::string error;
    if (!server.Vault().Overwrite(Text(command, "customer"), Text(command, "text"), error))
        return Fail(error);
    return Ok();
}

json ZkWrapped(TDevServer& server, const json& command) {
    std::string error;
    if (!server.Vault().OverwriteWrapped(Text(command, "pub"), Text(command, "wrapped"), error))
        return Fail(error);
    // Replacing a wrapped key is announced to the technicians like a change of mode; CredStore
    // above sends nothing.
    SendZkStatusToAll(server);
    return Ok();
}

json Vault(TDevServer& server, const json&) {
    return Ok({{"vault", server.Vault().Stored()}});
}

// An entry with a time of the test's choosing ("ts", ms); "cid" defaults to the named customer's.
json CustlogAdd(TDevServer& server, const json& command) {
    TCustomerEvent event;
    event.customer = Text(command, "customer");
    event.cid = Text(command, "cid");
    std::string stored;
    // A given cid is taken as it is, without checking that the customer exists. The lookup runs
    // only when it is empty and fills event.cid; the stored name is dropped, so the entry keeps
    // the command's spelling.
    if (event.cid.empty() && !server.World().FindCustomer(event.customer, stored, event.cid))
        return Fail("no customer named " + event.customer);
    event.ts = command.contains("ts") ? command.at("ts").get<int64_t>() : UnixNowMs();
    event.kind = Text(command, "kind", "aenderung");
    event.user = Text(command, "user");
    event.text = Text(command, "text");
    if (!server.CustomerEvents().Append(event)) return Fail("cannot write the customer log");
    // Returns the cid and time actually used, since both may be defaults the caller did not send.
    return Ok({{"cid", event.cid}, {"ts", event.ts}});
}

json CustlogPurge(TDevServer& server, const json&) {
    const int64_t removed = server.PurgeCustomerLog();
    // A negative count means failure; 0 is a success with nothing to remove.
    return removed < 0 ? Fail("cannot rewrite the customer log") : Ok({{"removed", removed}});
}

json CustlogDelay(TDevServer& server, const json& command) {
    // "ms" is required here, unlike in DownloadFault, and is limited to the same minute.
    server.DelayNextCustlog(std::clamp(command.at("ms").get<int>(), 0, 60000));
    return Ok();
}

json Quit(TDevServer& server, const json&) {
    server.RequestQuit();
    return Ok();
}

// Built on the first call and shared by all connections afterwards. A new command function needs
// an entry here to be reachable, and a name listed here takes precedence over the same name in
// ServerSettingsCommands.
const std::map<std::string, TCommand>& Commands() {
    static const std::map<std::string, TCommand> commands = {{"pair", Pair},
                                                             {"connect", Connect},
                                                             {"disconnect", Disconnect},
                                                             {"account", Account},
                                                             {"notice", Notice},
                                                             {"log", LogLine},
                                                             {"silent", Silent},
                                                             {"bad-frame", BadFrame},
                                                             {"drop", Drop},
                                                             {"status", Status},
                                                             {"target-port", TargetPort},
                                                             {"clock", Clock},
                                                             {"quit", Quit},
                                                             {"offer-version", OfferVersion},
                                                             {"offer-main", OfferMain},
                                                             {"offer-add", OfferAdd},
                                                             {"download-fault", DownloadFault},
                                                             {"zk-mode", ZkMode},
                                                             {"cred-right", CredRight},
                                                             {"cred-store", CredStore},
                                                             {"zk-wrapped", ZkWrapped},
                                                             {"vault", Vault},
                                                             {"custlog-add", CustlogAdd},
                                                             {"custlog-purge", CustlogPurge},
                                                             {"custlog-delay", CustlogDelay}};
    return commands;
}

// The next line into line (without its line break); pending keeps what came after it. False when
// the connection ends, fails or a line grows beyond kMaxControlLine.
bool ReadLine(TSocket socket, std::string& pending, std::string& line) {
    char buffer[4096];
    size_t nl;
    // Looks in pending before receiving, because one receive may have brought several lines. With
    // "a\nb" pending, line becomes "a" and "b" stays for the next call.
    while ((nl = pending.find('\n')) == std::string::npos) {
        // Checked before each receive and only while no line break has been found, so pending can
        // exceed the limit by up to one buffer before the connection is given up.
        if (pending.size() > kMaxControlLine) return false;
        int64_t n = RecvSome(socket, buffer, sizeof buffer);
        if (n <= 0) return false;
        pending.append(buffer, static_cast<size_t>(n));
    }
    line = pending.substr(0, nl);
    pending.erase(0, nl + 1);
    return true;
}

bool SendLine(TSocket socket, const std::string& text) {
    const std::string line = text + "\n";
    return SendAll(socket, line.data(), line.size());
}

}  // namespace

std::string TControl::Execute(const std::string& line) {
    // With exceptions switched off, text that is not JSON gives a discarded value. That is not an
    // object, so it gets the same answer as an array or a number, and an empty line does too.
    json command = json::parse(line, nullptr, false);
    json reply = command.is_object() ? Run(command) : Fail("a control line is one JSON object");
    // Without indentation the reply stays on one line, which the line protocol needs; line breaks
    // inside strings are escaped. Invalid UTF-8 in a server text is replaced, as dump would
    // otherwise throw here, outside the try block of Run.
    return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

json TControl::Run(const json& command) {
    try {
        // Read inside the try block, so a "cmd" that is not a string is answered as a bad command.
        const std::string name = Text(command, "cmd");
        auto it = Commands().find(name);
        if (it != Commands().end()) return it->second(server_, command);
        auto more = ServerSettingsCommands().find(name);
        if (more == ServerSettingsCommands().end()) return Fail("unknown command");
        return more->second(server_, command);
    } catch (const json::exception& e) {
        return Fail(std::string("bad command: ") + e.what());
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

// Serves one connection until it ends or a reply cannot be sent. The socket is not closed here on
// any path; that stays with the caller.
void ServeControlConnection(TDevServer& server, TSocket socket) {
    // Any local user can connect; only who has read the server's output knows the token.
    std::string pending, line;
    SetRecvTimeout(socket, kTokenWaitMs);
    // Blanks around the token are ignored, and the comparison takes no less time for an early
    // mismatch. Commands sent together with the token are not lost: they wait in pending for the
    // loop below.
    if (!ReadLine(socket, pending, line) || !ConstTimeEqual(TrimBlanks(line), server.ControlToken())) {
        server.Log("Steuerverbindung ohne gültigen Token abgewiesen.");
        SendLine(socket, Fail("the first line must be the control token").dump());
        return;
    }
    // The time limit is for the token alone; afterwards the connection may stay idle between
    // commands.
    SetRecvTimeout(socket, 0);
    TControl control(server);
    while (ReadLine(socket, pending, line))
        if (!SendLine(socket, control.Execute(line))) return;
}

}  // namespace kvn::dev
