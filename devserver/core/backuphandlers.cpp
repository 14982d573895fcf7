// "backup-export" seals the whole state with the administrator's backup password and answers with
// "backup-data"; "backup-import" checks both passwords and the seal, replaces the state and logs
// every technician out. Neither password nor anything of the contents reaches the output.
#include "devserver/core/handlers.h"
#include "devserver/core/server.h"
#include "devserver/core/session.h"
#include "devserver/store/backupfile.h"
#include "kvncryptb/hex.h"

namespace kvn::dev {

namespace {

constexpr size_t kMinBackupPasswordBytes = 8;
// What the clients accept as a backup file.
constexpr size_t kMaxBackupText = 2097152;
const char* const kWrongOwnPassword = "Das eigene Passwort stimmt nicht.";
const char* const kDamaged = "Die Sicherung ist beschädigt oder unvollständig.";
const char* const kAdminsOnly = "Nur für Administratoren.";

// The passwords of a request, wiped when the request is done.
struct TPasswords {
    // Wiping in the destructor covers each early return of the two handlers, including the one
    // after only the first password could be read.
    std::string own, backup;
    ~TPasswords() {
        Wipe(own);
        Wipe(backup);
    }
};

bool ReadPasswords(TTechSession& session, const nlohmann::json& message, TPasswords& p) {
    return RequireText(session, message, "password", p.own) &&
           RequireText(session, message, "pass", p.backup);
}

void BackupExport(TTechSession& session, const nlohmann::json& message) {
    // Each reply built here is a "backup-data" message with either "data" or "error", never both;
    // an empty error text selects the data.
    auto answer = [&](const std::string& error, const std::string& data = {}) {
        nlohmann::json reply = {{"mt", "backup-data"}};
        if (error.empty())
            reply["data"] = data;
        else
            reply["error"] = error;
        session.Send(reply);
    };
    // The role is compared here instead of through AdminOnly, so that the refusal also takes the
    // "backup-data" form.
    if (session.Role() != "admin") return answer(kAdminsOnly);
    TPasswords p;
    if (!ReadPasswords(session, message, p)) return;
    TDevServer& server = session.Server();
    // Being logged in is not enough: the administrator has to enter the account's own password
    // again before the state is collected.
    if (!server.Accounts().PasswordMatches(session.User(), p.own)) return answer(kWrongOwnPassword);
    if (p.backup.size() < kMinBackupPasswordBytes)
        return answer("Das Passwort für die Sicherung braucht mindestens 8 Zeichen.");
    nlohmann::json content;
    std::string error;
    if (!server.CollectBackup(content, error)) return answer(error);
    std::string plain = content.dump();
    const std::string sealed = SealBackup(plain, p.backup);
    // The serialized state is needed only for sealing and is wiped before the result is examined,
    // so both error returns below leave it cleared.
    Wipe(plain);
    if (sealed.empty()) return answer("Die Sicherung ließ sich nicht verschlüsseln.");
    // The limit applies to the sealed text the client receives, not to the plain contents, so it
    // can be checked only now. 2097152 is 2 * 1024 * 1024.
    if (sealed.size() > kMaxBackupText) return answer("Die Sicherung ist größer als 2 MB.");
    server.Log("Sicherung exportiert von " + session.User() + ".");
    answer({}, sealed);
}

// Runs its checks from the role to the seal before RestoreBackup is called; a refusal up to there
// leaves the server's state untouched.
void BackupImport(TTechSession& session, const nlohmann::json& message) {
    if (!AdminOnly(session, kAdminsOnly)) return;
    TPasswords p;
    std::string data;
    if (!ReadPasswords(session, message, p) || !RequireText(session, message, "data", data)) return;
    TDevServer& server = session.Server();
    if (!server.Accounts().PasswordMatches(session.User(), p.own))
        return session.SendResult(false, kWrongOwnPassword);
    std::string plain;
    switch (OpenBackup(data, p.backup, plain)) {
        case TBackupOpen::WrongPassword:
            return session.SendResult(false, "Das Passwort der Sicherung stimmt nicht.");
        case TBackupOpen::Damaged:
            return session.SendResult(false, kDamaged);
        case TBackupOpen::Ok:
            break;
    }
    // With exceptions off, unreadable text gives a discarded value instead of a throw. A throw
    // would leave the function before plain is wiped.
    nlohmann::json content = nlohmann::json::parse(plain, nullptr, false);
    Wipe(plain);
    std::string error;
    if (!server.RestoreBackup(content, error)) {
        server.Log("Einspielen einer Sicherung durch " + session.User() + " fehlgeschlagen: " + error);
        return session.SendResult(false, error);
    }
    server.Log("Sicherung eingespielt von " + session.User() + ".");
    // The requester's own session is among those dropped next, so the result has to be sent first.
    session.SendResult(true, "Sicherung eingespielt – alle Techniker werden abgemeldet.");
    server.DropAllSessions();
}

}  // namespace

void AddBackupHandlers(THandlerTable& table) {
    table.Add("backup-export", BackupExport);
    table.Add("backup-import", BackupImport);
}

}  // namespace kvn::dev
