/*
 * Carries a verb from the command line to a logged-in client and handles the end of the
 * connection. LogIn runs in a fixed order: address and user, connection, server key, password,
 * second factor; each step starts only when the one before has succeeded. Steps report failure to
 * the user themselves and return an exit code, which callers just pass on. A verb that uses
 * remembered ports calls LoadPorts before LogIn and SavePorts before it disconnects, and one that
 * reads lists calls WaitForFirstState in between.
 */
#include "cli/session.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "cli/console.h"
#include "cli/exitcodes.h"
#include "kvncryptb/hex.h"
#include "kvncryptb/securechannel.h"
#include "kvnlang/kvnlang.h"
#include "techclient/portmemory.h"
#include "techclient/techclient.h"

namespace kvn::cli {

namespace {

constexpr int kCodeTries = 3;
constexpr int kStateWaitStepMs = 20;

// Fingerprints compare without their dashes and blanks and in any letter case.
std::string FingerprintDigits(const std::string& text) {
    // Colons are dropped as well: "ab:12-cd 34" and "AB12CD34" compare as equal.
    std::string digits;
    for (char c : text)
        if (c != '-' && c != ' ' && c != ':')
            digits.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return digits;
}

// The server's key against the trusted one; the question on the terminal or --fingerprint.
int CheckTrust(const TCliContext& context, const TArguments& args, const std::string& url,
               const std::string& serverKey) {
    const std::string fingerprint = ServerFingerprint(serverKey);
    const std::string known = ReadKnownServerKey(context.iniPath, url);
    // A given fingerprint decides alone, whatever key is stored. On a match the stored key is
    // replaced if it differs, so the next run passes without the option.
    if (args.Has("fingerprint")) {
        if (FingerprintDigits(args.Value("fingerprint")) != FingerprintDigits(fingerprint)) {
            PrintError(T("Der Server hat einen anderen Fingerabdruck als angegeben:") + " " + fingerprint);
            return kExitTrust;
        }
        if (known != serverKey) WriteKnownServerKey(context.iniPath, url, serverKey);
        return kExitOk;
    }
    // The full keys are compared here, not their fingerprints.
    if (known == serverKey) return kExitOk;
    if (!known.empty()) {
        PrintError(T("Unter dieser Adresse meldet sich ein ANDERER Server als beim letzten Mal.") + "\n" +
                   T("Fingerabdruck jetzt:    ") + fingerprint + "\n" + T("Fingerabdruck bisher:   ") +
                   ServerFingerprint(known));
        // No question here: a script must not be talked into an impostor by a default answer.
        PrintError(
            T("Ist der Server neu aufgesetzt worden, den neuen Fingerabdruck mit --fingerprint "
              "bestätigen."));
        return kExitTrust;
    }
    // Only an address without a stored key gets this far. The key is stored after a yes; any other
    // outcome leaves the file untouched, and the next run asks again.
    const std::string question =
        T("Erste Verbindung zu diesem Server.") + "\n" + T("Fingerabdruck:   ") + fingerprint + "\n" +
        T("Stimmt er mit dem Fingerabdruck überein, den der Server beim Start anzeigt "
          "(oder den dir der Administrator genannt hat)?");
    if (!AskYes(question)) {
        PrintError(T("Anmeldung abgebrochen: Fingerabdruck nicht bestätigt.") + " " + T("Fingerabdruck:   ") +
                   fingerprint);
        return kExitTrust;
    }
    WriteKnownServerKey(context.iniPath, url, serverKey);
    return kExitOk;
}

// The password from the environment, one line on standard input or the hidden prompt.
bool ReadPassword(const TArguments& args, const std::string& user, std::string& password) {
    // Standard input comes first, then the environment, then the prompt. A line ending in "\r\n"
    // leaves a '\r' behind getline, which would otherwise count as part of the password.
    if (args.Has("password-stdin")) {
        if (!std::getline(std::cin, password)) return false;
        if (password.ends_with('\r')) password.pop_back();
        return true;
    }
    // The comma expression assigns and then returns true. A variable that is set but empty
    // therefore counts as a password, and no prompt appears.
    if (const char* fromEnvironment = std::getenv("KVN_PASSWORD")) return password = fromEnvironment, true;
    return AskLine(T("Passwort für") + " " + user + ": ", true, password);
}

// The second factor's code: --code once, else the terminal for a few tries.
int EnterCode(const TArguments& args, TTechClient& client, std::string& error) {
    // A code from the command line gets one attempt, as repeating the same one without a user to
    // ask would gain nothing.
    if (args.Has("code")) {
        if (client.LoginCode(args.Value("code"), error)) return kExitOk;
    } else {
        // The loop also ends early once the client no longer awaits a code. The message of a
        // failed attempt is printed at the start of the next round, that of the last one below the
        // loop.
        for (int i = 0; i < kCodeTries && client.AwaitingCode(); ++i) {
            if (!error.empty()) PrintError(error);
            std::string code;
            if (!AskLine(T("Code aus der Authenticator-App: "), false, code)) {
                error = T("Der Server verlangt den Code des zweiten Faktors (--code).");
                break;
            }
            if (client.LoginCode(code, error)) return kExitOk;
        }
    }
    client.Disconnect();
    PrintError(error.empty() ? T("Der Code stimmt nicht.") : error);
    return kExitRefused;
}

}  // namespace

std::vector<TOptionSpec> WithLoginOptions(std::vector<TOptionSpec> own) {
    // For list this gives ini, user, fingerprint, password-stdin, code, json, filter. The flag
    // tells whether the option takes a value.
    own.insert(
        own.begin(),
        {{"ini", true}, {"user", true}, {"fingerprint", true}, {"password-stdin", false}, {"code", true}});
    return own;
}

int LogIn(const TCliContext& context, const TArguments& args, const std::string& url, TTechClient& client) {
    if (url.empty()) {
        PrintError(T("Keine Server-Adresse: zuerst „kvn login ADRESSE“."));
        return kExitUsage;
    }
    // --user wins over the saved name; an empty result from either leads to the question.
    std::string user = args.Has("user") ? args.Value("user") : context.settings.UserName;
    if (user.empty() && !AskLine(T("Benutzername: "), false, user)) {
        PrintError(T("Kein Benutzername: bitte mit --user angeben."));
        return kExitUsage;
    }

    std::string serverKey, error;
    if (!client.Connect(url, serverKey, error)) {
        PrintError(error);
        return kExitUnreachable;
    }
    // This must stay ahead of ReadPassword and Login, so that the password goes only to a server
    // whose key has been accepted.
    if (const int trust = CheckTrust(context, args, url, serverKey); trust != kExitOk) {
        client.Disconnect();
        return trust;
    }
    if (client.NeedsSetup()) {
        client.Disconnect();
        PrintError(
            T("Der Server ist noch nicht eingerichtet. Die Einrichtung geht nur im Desktop-Client "
              "(kvnclient)."));
        return kExitRefused;
    }

    std::string password;
    if (!ReadPassword(args, user, password)) {
        client.Disconnect();
        PrintError(
            T("Kein Passwort: KVN_PASSWORD setzen, --password-stdin verwenden oder im Terminal eingeben."));
        return kExitUsage;
    }
    // Login also returns false when the password was right but a code is still due; AwaitingCode
    // tells that case from a refusal. The password is wiped before either outcome is handled, so
    // no return path skips it.
    const bool loggedIn = client.Login(user, password, error);
    Wipe(password);
    if (!loggedIn && !client.AwaitingCode()) {
        PrintError(error);
        return kExitRefused;
    }
    if (!loggedIn)
        if (const int code = EnterCode(args, client, error); code != kExitOk) return code;
    // The login itself has succeeded here, but the account must first be completed in a way this
    // client does not offer.
    if (client.NeedPassword() || client.NeedTotp()) {
        client.Disconnect();
        PrintError(
            T("Der Server verlangt erst ein neues Passwort bzw. den zweiten Faktor. Das geht nur im "
              "Desktop-Client (kvnclient)."));
        return kExitRefused;
    }
    return kExitOk;
}

int LogIn(const TCliContext& context, const TArguments& args, TTechClient& client) {
    return LogIn(context, args, context.settings.ServerUrl, client);
}

// Ports are kept per server address, and both functions use the saved address, the same one the
// short LogIn connects to.
void LoadPorts(const TCliContext& context, TTechClient& client) {
    client.SetPortMemory(LoadPortMemory(context.iniPath, context.settings.ServerUrl, PortMemoryToday()));
}

void SavePorts(const TCliContext& context, const TTechClient& client) {
    SavePortMemory(context.iniPath, context.settings.ServerUrl, client.GetPortMemory(), client.PortsSeen(),
                   PortMemoryToday());
}

int WaitForFirstState(TTechClient& client) {
    // Poll has to run in each round, because it is what lets LoggedIn turn false on a silent
    // server and so ends the loop.
    while (client.LoggedIn() && client.StatesApplied() == 0) {
        client.Poll();  // a server that stays silent is given up on
        std::this_thread::sleep_for(std::chrono::milliseconds(kStateWaitStepMs));
    }
    // The count decides, not the connection: a state that arrived just before the connection ended
    // still counts as success.
    return client.StatesApplied() > 0 ? kExitOk : ConnectionLost(client);
}

int ConnectionLost(TTechClient& client) {
    // The reason is fetched before Disconnect, so that the client's own hang-up cannot affect it.
    const std::string reason = client.LostReason();
    client.Disconnect();
    PrintError(T("Die Verbindung zum Server ist beendet.") + (reason.empty() ? std::string() : " " + reason));
    return kExitLost;
}

}  // namespace kvn::cli
