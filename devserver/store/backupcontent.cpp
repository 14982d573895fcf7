/*
 * Turns the state files of a data folder into one JSON document and back. CollectBackupContent
 * reads the files and lifts the account protection from their secrets. StageBackupContent checks
 * such a document and writes it, protected anew, into a separate folder, whose files
 * InstallStagedBackup then moves over the live ones. Staging has to succeed before installing,
 * since a state file absent from the staging folder is deleted from the data folder. Collecting
 * and staging share the name lists and ConvertSecrets, so they agree on what travels and which
 * members are secret.
 */
#include "devserver/store/backupcontent.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "devserver/store/jsonfile.h"
#include "kvncryptb/dpapi.h"
#include "kvncryptb/hex.h"
#include "platform/atomicfile.h"

namespace kvn::dev {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kFormat = "kvn-devserver-backup";
constexpr int kVersion = 1;
constexpr const char* kServerKeyFile = "server-key.json";

// The state files of a data folder. JSON files travel as documents, the rest as text.
constexpr const char* kJsonFiles[] = {"accounts.json", "customers.json", "settings.json", kServerKeyFile,
                                      "vault.json",    "vault-key.json", "proxy-key.json"};
constexpr const char* kTextFiles[] = {"proxy-cert.pem"};

// Where a file keeps secrets protected for the user account: the member "key" of the document,
// or the member of each element of an array member.
struct TSecretPlace {
    const char* file;
    const char* array;  // nullptr: the document itself
    const char* member;
};
// A file without a row here passes through ConvertSecrets unchanged. A newly protected member
// needs its own row, or it would travel still bound to the old user account.
constexpr TSecretPlace kSecrets[] = {{"accounts.json", "accounts", "totp"},
                                     {kServerKeyFile, nullptr, "key"},
                                     {"vault-key.json", nullptr, "key"},
                                     {"proxy-key.json", nullptr, "key"}};

// Exact, case-sensitive comparison. Names from a backup become parts of a path, so a name outside
// the list, such as "../x.json", has to be turned away before it is used.
bool Known(const std::string& name, const auto& list) {
    for (const char* known : list)
        if (name == known) return true;
    return false;
}

// Runs convert on every non-empty secret of the file's document; false at the first it refuses.
template <typename TConvert>
bool ConvertSecrets(const std::string& file, json& doc, TConvert convert) {
    for (const TSecretPlace& place : kSecrets) {
        if (file != place.file || !doc.is_object()) continue;
        auto one = [&](json& holder) {
            if (!holder.is_object()) return true;
            auto it = holder.find(place.member);
            // A missing, non-string or empty member counts as success: an account without a second
            // factor has an empty "totp" and nothing to convert.
            if (it == holder.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
                return true;
            std::string converted = convert(it->get<std::string>());
            // An empty result means that convert failed. It cannot be confused with an unset
            // secret, because those were passed over above.
            if (converted.empty()) return false;
            *it = converted;
            // The assignment copied the text into the document, so this local copy, plain text
            // when collecting, has to be cleared on its own.
            Wipe(converted);
            return true;
        };
        if (place.array == nullptr) {
            if (!one(doc)) return false;
        } else if (auto list = doc.find(place.array); list != doc.end() && list->is_array()) {
            // A refusal can leave earlier elements already converted, which is why both callers
            // work on a local document and drop it on false.
            for (json& item : *list)
                if (!one(item)) return false;
        }
    }
    return true;
}

bool ReadText(const fs::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    // An empty file yields an empty text and true: inserting no characters sets the fail bit on
    // the string stream, not on in.
    return !in.bad();
}

}  // namespace

// Builds everything in locals and assigns content at the very end, so the caller's document stays
// as it was on every false return.
bool CollectBackupContent(const std::string& dataDir, json& content, std::string& error) {
    json files = json::object(), texts = json::object();
    for (const char* name : kJsonFiles) {
        json doc;
        switch (ReadJsonFile(dataDir + "/" + name, doc)) {
            case TJsonRead::Missing:
                // This continues the for loop, not the switch: a missing file is simply left out,
                // and installing the backup later removes that file from the target folder.
                continue;
            case TJsonRead::Broken:
                error = "Eine Datei des Servers ist nicht lesbar.";
                return false;
            case TJsonRead::Ok:
                break;
        }
        if (!ConvertSecrets(name, doc, [](const std::string& s) { return DpapiUnprotect(s); })) {
            error = "Ein Geheimnis des Servers ist für dieses Benutzerkonto nicht lesbar.";
            return false;
        }
        files[name] = std::move(doc);
    }
    for (const char* name : kTextFiles) {
        std::error_code ec;
        const fs::path path = fs::path(dataDir) / name;
        if (!fs::exists(path, ec)) continue;
        std::string text;
        if (!ReadText(path, text)) {
            error = "Eine Datei des Servers ist nicht lesbar.";
            return false;
        }
        texts[name] = std::move(text);
    }
    // Checked after the loop because a missing file is no error there. Staging demands the same
    // entry, so a backup without it could not be restored.
    if (!files.contains(kServerKeyFile)) {
        error = "Der Schlüssel des Servers fehlt.";
        return false;
    }
    content = {
        {"format", kFormat}, {"version", kVersion}, {"files", std::move(files)}, {"texts", std::move(texts)}};
    return true;
}

bool StageBackupContent(const json& content, const std::string& stageDir, std::string& error) {
    // The order of the tests matters: operator[] on a const document needs an existing key, so
    // contains has to come first each time.
    if (!content.is_object() || content.value("format", "") != kFormat || !content.contains("files") ||
        !content["files"].is_object() || !content["files"].contains(kServerKeyFile)) {
        error = "Die Sicherung ist beschädigt oder unvollständig.";
        return false;
    }
    if (content.value("version", 0) != kVersion) {
        error = "Die Sicherung stammt von einer anderen Version des Servers.";
        return false;
    }
    std::error_code ec;
    fs::remove_all(stageDir, ec);
    // create_directory also returns false when the folder still exists, so leftovers that could
    // not be removed stop the staging instead of mixing with the new files.
    if (!fs::create_directory(stageDir, ec)) {
        error = "Der Server kann keine Dateien anlegen.";
        return false;
    }
    fs::permissions(stageDir, fs::perms::owner_all, fs::perm_options::replace, ec);
    for (const auto& [name, value] : content["files"].items()) {
        if (!Known(name, kJsonFiles) || !value.is_object()) {
            error = "Die Sicherung ist beschädigt oder unvollständig.";
            return false;
        }
        // Works on a copy, since content is const and the secrets are replaced in place before
        // writing.
        json doc = value;
        if (!ConvertSecrets(name, doc, [](const std::string& s) { return DpapiProtect(s); })) {
            error = "Der Server kann die Geheimnisse der Sicherung nicht schützen.";
            return false;
        }
        if (!WriteJsonFile(stageDir + "/" + name, doc)) {
            error = "Der Server kann keine Dateien schreiben.";
            return false;
        }
    }
    // A document without "texts" is accepted as having none; one where it is not an object is
    // refused below.
    const json texts = content.value("texts", json::object());
    if (!texts.is_object()) {
        error = "Die Sicherung ist beschädigt oder unvollständig.";
        return false;
    }
    for (const auto& [name, value] : texts.items()) {
        if (!Known(name, kTextFiles) || !value.is_string()) {
            error = "Die Sicherung ist beschädigt oder unvollständig.";
            return false;
        }
        if (!WriteFileAtomic(stageDir + "/" + name, value.get_ref<const std::string&>())) {
            error = "Der Server kann keine Dateien schreiben.";
            return false;
        }
    }
    return true;
}

// Goes through the fixed name lists rather than the staged folder's listing, so each known file is
// either replaced or removed.
bool InstallStagedBackup(const std::string& stageDir, const std::string& dataDir) {
    bool ok = true;
    auto install = [&](const char* name) {
        std::error_code ec;
        const fs::path staged = fs::path(stageDir) / name, target = fs::path(dataDir) / name;
        if (fs::exists(staged, ec))
            fs::rename(staged, target, ec);
        else
            fs::remove(target, ec);
        // Removing a file that does not exist sets no error, so a name absent on both sides counts
        // as success. Once false, ok stays false, while the remaining names are still handled.
        ok = ok && !ec;
    };
    // The server key last: until it moves, the folder still belongs to the old server as a whole.
    for (const char* name : kJsonFiles)
        if (std::string(name) != kServerKeyFile) install(name);
    for (const char* name : kTextFiles) install(name);
    install(kServerKeyFile);
    std::error_code ec;
    fs::remove_all(stageDir, ec);
    return ok;
}

}  // namespace kvn::dev
