// The server's whole state as a backup, and its replacement by one.
#include "devserver/core/server.h"
#include "devserver/core/session.h"
#include "devserver/store/backupcontent.h"
#include "devserver/store/serverkey.h"
#include "devserver/store/timetext.h"
#include "kvncryptb/hex.h"
#include "kvncryptb/securechannel.h"
#include "kvncryptb/x25519.h"

namespace kvn::dev {

namespace {

// The staged backup, loaded the way the server loads its data folder; false when any part of it
// would not load.
bool LoadsAsServerState(const std::string& stage, int iterations, TScenario& world, std::string& key) {
    std::string error;
    TAccountStore accounts(stage + "/accounts.json", iterations);
    TServerSettingsStore settings(stage + "/settings.json");
    TVault vault(stage + "/vault.json", stage + "/vault-key.json");
    TWorld saved(stage + "/customers.json");
    // The chain stops at the first part that fails, and the stores vanish on return; only world
    // and key reach the caller. An account list that loads but is empty counts as a failure too.
    return accounts.Load(error) && accounts.HasAccounts() && settings.Load(error) && vault.Load(error) &&
           saved.ReadSaved(world, error) && LoadOrCreateServerKey(stage + "/server-key.json", key, error);
}

}  // namespace

bool TDevServer::CollectBackup(nlohmann::json& content, std::string& error) const {
    return CollectBackupContent(options_.dataDir, content, error);
}

bool TDevServer::RestoreBackup(const nlohmann::json& content, std::string& error) {
    // Held to the end, because every import stages into the same folder.
    std::lock_guard<std::mutex> guard(restoreLock_);
    const std::string stage = options_.dataDir + "/backup-import.tmp";
    TScenario world;
    std::string key;
    if (!StageBackupContent(content, stage, error)) {
        std::error_code ec;
        std::filesystem::remove_all(stage, ec);
        return false;
    }
    // Up to here neither the live files nor the running stores have changed, so a refusal only
    // wipes the key and removes the stage.
    if (!LoadsAsServerState(stage, options_.pbkdf2Iterations, world, key)) {
        Wipe(key);
        std::error_code ec;
        std::filesystem::remove_all(stage, ec);
        error = "Die Sicherung ist beschädigt oder unvollständig.";
        return false;
    }
    // A failed install does not return yet: the stores are reloaded either way and the failure is
    // reported at the end.
    const bool installed = InstallStagedBackup(stage, options_.dataDir);
    // From here on the data folder holds the backup; the running server follows it.
    std::string loadError;
    // The world comes from the scenario parsed during the check and is then saved; an earlier
    // failure in the chain skips both steps.
    bool loaded = accounts_->Load(loadError) && settings_->Load(loadError) && vault_->Load(loadError) &&
                  world_->Load(world, UnixNow(), loadError) && world_->Save();
    {
        // Key and fingerprint change under one hold of the lock, and the old key is wiped before
        // the assignment would drop its bytes.
        std::lock_guard<std::mutex> keyGuard(keyLock_);
        Wipe(staticPrivHex_);
        staticPrivHex_ = std::move(key);
        fingerprint_ = ServerFingerprint(X25519PublicHex(staticPrivHex_));
    }
    // A moved-from string may still hold characters of the key.
    Wipe(key);
    proxy_->ReloadCertificate();
    Print("fingerprint " + Fingerprint());
    Changed();
    if (!installed || !loaded) {
        error = "Die Sicherung ist nur teilweise eingespielt; bitte den Server prüfen.";
        return false;
    }
    return true;
}

void TDevServer::DropAllSessions() {
    // Sessions() hands out shared pointers, so a session that ends meanwhile stays valid through
    // its Drop.
    for (auto& s : Sessions()) s->Drop();
}

}  // namespace kvn::dev
