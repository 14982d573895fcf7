// kvn credentials: a customer's credentials under the same rules as the desktop client's dialog.
#include <chrono>
#include <thread>

#include "cli/console.h"
#include "cli/exitcodes.h"
#include "cli/verbs.h"
#include "kvncryptb/hex.h"
#include "kvnlang/kvnlang.h"
#include "platform/paths.h"
#include "techclient/devicekey.h"
#include "techclient/techclient.h"
#include "techclient/userdatafolder.h"
#include "techclient/zkpin.h"

namespace kvn::cli {

namespace {

// Together at most about five seconds of sleeping.
constexpr int kZkWaitSteps = 100;  // the answer to the device hello, 50 ms each
constexpr int kZkWaitStepMs = 50;

// Announces this PC's device key (the desktop client's, in the same folder) and waits for the
// server's answer: the data key when the PC is approved.
void AnnounceDevice(const TCliContext& context, TTechClient& client) {
    const std::string folder = JoinPath(UserDataFolder(), "zk");
    const std::string serverKey = ReadKnownServerKey(context.iniPath, context.settings.ServerUrl);
    std::string key = LoadOrMakeDeviceKey(folder, serverKey, client.User());
    // Without a device key no pin file is set.
    if (!key.empty()) client.Vault().UsePinFile(JoinPath(folder, ZkPinFileName(serverKey, client.User())));
    client.SetDeviceKey(key, DeviceDisplayName());
    // The client has been given the key by now, so the local copy is cleared.
    Wipe(key);
    for (int i = 0; i < kZkWaitSteps && client.LoggedIn(); ++i) {
        const std::string state = client.GetZkState();
        // An empty state means no answer yet. "off" ends the wait at once, while "on" also needs
        // the data key or a mismatch. A PC still waiting for approval therefore uses up all the
        // steps, and Refusal then explains why.
        if (!state.empty() && (state != "on" || client.HasDataKey() || client.ZkKeyMismatch())) return;
        client.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(kZkWaitStepMs));
    }
}

// Why this account or PC may not open the credentials; empty when it may.
std::string Refusal(TTechClient& client) {
    // An administrator passes whatever the credential right says; other accounts need at least 1.
    // The second factor below is asked of both.
    if (client.Role() != "admin" && client.CredRight() < 1)
        return T(
            "Für die Zugangsdaten der Kunden fehlt dir die Berechtigung. Sie vergibt ein Administrator "
            "im Reiter „Techniker“.");
    if (!client.CredTfa())
        return T(
            "Die Zugangsdaten der Kunden lassen sich nur öffnen, wenn du mit dem zweiten Faktor "
            "(2FA) angemeldet bist. Richte ihn im Reiter „Konto“ bzw. „Techniker“ unter „Mein "
            "Konto“ ein – danach geht es sofort.");
    // Only the state "on" calls for a data key. With any other state, an empty one included, the
    // request goes ahead.
    if (client.GetZkState() != "on" || client.HasDataKey()) return {};
    // Comes before the approval text, since a mismatch needs a different remedy: revoking and
    // granting again.
    if (client.ZkKeyMismatch())
        return T(
            "Der Schlüssel für die Zugangsdaten passt auf diesem PC nicht (Freigabe beschädigt). Bitte einen "
            "Administrator, diesem PC die Freigabe zu entziehen und neu zu erteilen.");
    std::string text =
        T("Dieser PC ist für die Zugangsdaten (Zero Knowledge) noch nicht freigegeben. Bitte einen "
          "Administrator, ihn im Reiter „Server“ unter „Zero Knowledge für Zugangsdaten“ freizugeben, "
          "und vergleicht dabei den Prüfcode: %s");
    // The check code replaces the placeholder only if the translated text still contains it.
    if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, client.GetDeviceCheckCode());
    return text;
}

}  // namespace

// Runs in a fixed order: parse, log in, announce the device, check the refusals, then fetch. The
// announcement has to come before Refusal, which reads the state and key it waited for. Once
// logged in, both the refusal and the fetch disconnect before their result is printed.
int RunCredentials(const TCliContext& context, const std::vector<std::string>& argv) {
    TArguments args;
    std::string error;
    if (!ParseArguments(argv, WithLoginOptions({{"show", false}}), args, error))
        return UsageError("credentials", error);
    if (args.words.size() != 1) return UsageError("credentials", T("Welcher Kunde?"));

    TTechClient client(context.settings.FirstPort);
    if (const int code = LogIn(context, args, client); code != kExitOk) return code;
    AnnounceDevice(context, client);
    // Pending notices are drained before the refusal check, so they are shown even when access is
    // refused.
    for (std::string notice; client.Vault().TakeZkAnnouncement(notice);) PrintError(T(notice));
    if (const std::string refusal = Refusal(client); !refusal.empty()) {
        client.Disconnect();
        PrintError(refusal);
        return kExitNotAllowed;
    }
    std::string text, changed, by;
    bool edit = false;
    // The progress callback keeps the client polled during the transfer; through the comma
    // operator it returns true each time and so never asks to stop.
    const bool ok = client.GetCredentials(
        args.words[0], [&client](int64_t, int64_t) { return client.Poll(), true; }, text, changed, by, edit,
        error);
    client.Disconnect();
    if (!ok) {
        PrintError(error);
        return kExitFailed;
    }
    // Without --show the notice goes to standard error, so standard output stays empty and the
    // text is not revealed.
    if (args.Has("show"))
        PrintLine(text);
    else
        PrintError(T("Zugangsdaten vorhanden, zuletzt geändert:") + " " + changed +
                   (by.empty() ? "" : " (" + by + ")") + ". " + T("--show zeigt den Text."));
    Wipe(text);
    return kExitOk;
}

}  // namespace kvn::cli
