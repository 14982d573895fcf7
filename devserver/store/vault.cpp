/*
 * Stores the customers' credential texts and the list of PCs that take part in zero knowledge, in
 * memory and in a JSON file. Outside mode "on" the texts are sealed under vaultKey_, which lies
 * DPAPI-protected in a file of its own; in mode "on" the server has no key and stores cipher texts
 * made elsewhere. Init and Off move between these two states, and Rotate replaces the cipher
 * texts. Load has to run first, as it fetches or makes the key. Changing methods work under lock_,
 * raise version_, release the lock and then call Save; changes to the credentials also raise rev_.
 */
#include "devserver/store/vault.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "devserver/store/jsonfile.h"
#include "kvncryptb/dpapi.h"
#include "kvncryptb/hex.h"
#include "kvncryptb/random.h"
#include "zeroknowledge/zkcipher.h"
#include "zeroknowledge/zkwrap.h"

namespace kvn::dev {

namespace {

using nlohmann::json;

// Texts sealed under the vault key carry this tag in front of the cipher text.
constexpr const char* kSealTag = "v1:";
constexpr const char* kNotOn = "Zero Knowledge ist nicht eingeschaltet.";

// A missing member and one of another type both read as empty, so callers need to check the value
// alone.
std::string Str(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An empty text stays empty, without tag or cipher. Load relies on this when it decides whether a
// missing key file would cost any credentials.
std::string Seal(const std::string& key, const std::string& text) {
    return text.empty() ? std::string() : kSealTag + ZkEncrypt(key, text);
}

// The counterpart of Seal: empty input succeeds with an empty text, while input without the tag
// fails. The 3 is the length of "v1:".
bool Unseal(const std::string& key, const std::string& stored, std::string& text) {
    text.clear();
    if (stored.empty()) return true;
    return stored.starts_with(kSealTag) && ZkDecrypt(key, stored.substr(3), text);
}

bool IsCipherOrEmpty(const std::string& data) {
    return data.empty() || IsZkCipher(data);
}

// IsHex takes a number of bytes, so an odd length has to be ruled out first: "4b5" would otherwise
// be halved to 1. "4b56" is checked as 2 bytes, and an empty text is valid.
bool IsPlainHex(const std::string& data) {
    return data.size() % 2 == 0 && (data.empty() || IsHex(data, data.size() / 2));
}

bool IsPub(const std::string& text) {
    return IsHex(text, 32);
}

json PcToJson(const TVaultPc& pc) {
    return {{"pub", pc.pub},         {"user", pc.user}, {"device", pc.device}, {"state", pc.state},
            {"created", pc.created}, {"by", pc.by},     {"at", pc.at},         {"wrapped", pc.wrapped}};
}

// The "keys" of a set-up or rotation: one valid wrapped key per public key, exactly the expected
// ones. German error otherwise.
bool ReadKeys(const json& request, const std::set<std::string>& expected, std::vector<TVaultPc>& keys,
              std::string& error) {
    auto it = request.find("keys");
    if (it == request.end() || !it->is_array()) {
        error = "Fehlerhafte Anfrage: \"keys\" fehlt.";
        return false;
    }
    // Detects a key given twice, since insert reports false for the second one. An entry that is
    // not an object leaves pc empty and fails the IsPub check.
    std::set<std::string> seen;
    for (const json& k : *it) {
        TVaultPc pc;
        if (k.is_object()) {
            pc.pub = Str(k, "pub");
            pc.wrapped = Str(k, "wrapped");
        }
        if (!IsPub(pc.pub) || !IsZkWrapped(pc.wrapped) || !seen.insert(pc.pub).second) {
            error = "Fehlerhafte Anfrage: ein Eintrag in \"keys\" ist ungültig.";
            return false;
        }
        keys.push_back(std::move(pc));
    }
    // Comparing the sets catches both directions: with A and B expected, a request with A alone is
    // refused, and so is one with A, B and C.
    if (seen != expected) {
        error = "Die Schlüssel passen nicht zu den freigegebenen PCs - nichts geändert.";
        return false;
    }
    return true;
}

// "rpub", "rwrapped" and "check" of a set-up or rotation.
bool ReadRecovery(const json& request, std::string& rpub, std::string& rwrapped, std::string& check,
                  std::string& error) {
    // The outputs are filled before they are checked, so callers pass local variables and move
    // them into the vault after success.
    rpub = Str(request, "rpub");
    rwrapped = Str(request, "rwrapped");
    check = Str(request, "check");
    if (IsPub(rpub) && IsZkWrapped(rwrapped) && IsHex(check, 32)) return true;
    error = "Fehlerhafte Anfrage: Wiederherstellungsschlüssel oder Prüfwert ungültig.";
    return false;
}

}  // namespace

TVault::TVault(std::string path, std::string keyPath)
    : path_(std::move(path)), keyPath_(std::move(keyPath)) {}

TVault::~TVault() {
    Wipe(vaultKey_);
}

// Reads the vault file and then, unless zero knowledge is on, the key file. A missing vault file
// counts as an empty vault in mode "off". A new key is made only if no stored text depends on the
// old one.
bool TVault::Load(std::string& error) {
    json doc;
    switch (ReadJsonFile(path_, doc)) {
        case TJsonRead::Broken:
            error = path_ + " is not a readable JSON document";
            return false;
        case TJsonRead::Missing:
            doc = json::object();
            break;
        case TJsonRead::Ok:
            break;
    }
    if (!doc.is_object()) {
        error = path_ + " is not a JSON object";
        return false;
    }
    // A unique_lock, because it must be released before Save, which locks the same mutex.
    std::unique_lock<std::mutex> guard(lock_);
    Wipe(vaultKey_);  // a reload (backup import) must not keep the previous key
    // A file without "mode" means "off"; a "mode" that is not a text reads as empty and is refused
    // below.
    mode_ = doc.contains("mode") ? Str(doc, "mode") : "off";
    if (mode_ != "off" && mode_ != "init" && mode_ != "on" && mode_ != "none") {
        error = path_ + ": unknown mode " + mode_;
        return false;
    }
    const auto rev = doc.find("rev");
    rev_ = rev != doc.end() && rev->is_number_integer() ? rev->get<int64_t>() : 0;
    rpub_ = Str(doc, "rpub");
    rwrapped_ = Str(doc, "rwrapped");
    check_ = Str(doc, "check");
    entries_.clear();
    pcs_.clear();
    if (const auto it = doc.find("creds"); it != doc.end() && it->is_object())
        for (const auto& [name, e] : it->items())
            if (e.is_object()) entries_.push_back({name, {Str(e, "text"), Str(e, "changed"), Str(e, "by")}});
    if (const auto it = doc.find("pcs"); it != doc.end() && it->is_array())
        for (const json& p : *it)
            if (p.is_object())
                pcs_.push_back({Str(p, "pub"), Str(p, "user"), Str(p, "device"), Str(p, "state"),
                                Str(p, "created"), Str(p, "by"), Str(p, "at"), Str(p, "wrapped")});
    // In mode "on" the texts are not sealed under a server key, so the key file is not looked at.
    if (mode_ == "on") return true;
    json key;
    switch (ReadJsonFile(keyPath_, key)) {
        case TJsonRead::Ok:
            vaultKey_ = key.is_object() ? DpapiUnprotect(Str(key, "key")) : std::string();
            if (IsHex(vaultKey_, 32)) return true;
            error = keyPath_ + " cannot be read by this user account";
            return false;
        case TJsonRead::Broken:
            error = keyPath_ + " is not a readable JSON object";
            return false;
        case TJsonRead::Missing:
            // A fresh key could not open texts sealed under the lost one, so any non-empty text
            // makes this an error. Entries with empty texts do not stand in the way.
            if (std::any_of(entries_.begin(), entries_.end(),
                            [](const auto& e) { return !e.second.stored.empty(); })) {
                error = keyPath_ + " is missing: the stored credentials cannot be read";
                return false;
            }
            vaultKey_ = RandomHex(32);
            // Save skips a version that it has already written, so the new key needs a higher one
            // to reach the disk.
            ++version_;
            break;
    }
    guard.unlock();
    if (Save()) return true;
    error = "cannot write " + keyPath_;
    return false;
}

std::string TVault::Mode() const {
    std::lock_guard<std::mutex> guard(lock_);
    return mode_;
}

// Switches among "off", "init" and "none", which leave the stored texts as they are. Entering or
// leaving "on" is refused here, because the texts have to be converted as well; Init and Off do
// that.
bool TVault::SetMode(const std::string& mode, std::string& error) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (mode != "off" && mode != "init" && mode != "on" && mode != "none") {
            error = "mode must be off, init, on or none";
            return false;
        }
        // True when exactly one of the two modes is "on". Setting "on" while it is already on
        // passes and changes nothing but the version.
        if ((mode == "on") != (mode_ == "on")) {
            error = mode == "on"
                        ? "zero knowledge is switched on by an administrator's PC (zk-init); use init"
                        : "zero knowledge is switched off by an approved PC (zk-off)";
            return false;
        }
        mode_ = mode;
        ++version_;
    }
    return Save();
}

// The caller holds lock_ and must not keep the pointer after releasing it or after adding an
// entry.
TVault::TEntry* TVault::FindLocked(const std::string& customer) {
    for (auto& [name, entry] : entries_)
        if (name == customer) return &entry;
    return nullptr;
}

const TVault::TEntry* TVault::FindLocked(const std::string& customer) const {
    for (const auto& [name, entry] : entries_)
        if (name == customer) return &entry;
    return nullptr;
}

TVaultPc* TVault::FindPcLocked(const std::string& pub) {
    for (TVaultPc& pc : pcs_)
        if (pc.pub == pub) return &pc;
    return nullptr;
}

// Gives the opened text outside mode "on" and the cipher text as stored in it; zk tells the caller
// which of the two it got. A customer without an entry gets empty fields, with zk still set.
TCredText TVault::Read(const std::string& customer) const {
    std::lock_guard<std::mutex> guard(lock_);
    TCredText out;
    out.zk = mode_ == "on";
    const TEntry* entry = FindLocked(customer);
    if (entry == nullptr) return out;
    out.changed = entry->changed;
    out.by = entry->by;
    if (out.zk)
        out.text = entry->stored;
    else if (!Unseal(vaultKey_, entry->stored, out.text))
        out.text.clear();  // overwritten through the control interface: nothing readable
    return out;
}

// The zk flag says in which form the caller sends the text and has to agree with the mode, so a
// client with an outdated idea of the mode is turned away instead of having its text stored in the
// wrong form. An empty text is accepted in both modes and empties the entry.
bool TVault::Write(const std::string& customer, const std::string& text, bool zk, const std::string& by,
                   const std::string& when, std::string& error) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        const bool on = mode_ == "on";
        if (on && (!zk || !IsCipherOrEmpty(text))) {
            error = "Zero Knowledge ist eingeschaltet: Zugangsdaten werden nur verschlüsselt angenommen.";
            return false;
        }
        if (!on && zk) {
            error = kNotOn;
            return false;
        }
        std::string stored = on ? text : Seal(vaultKey_, text);
        TEntry* entry = FindLocked(customer);
        if (entry == nullptr) entry = &entries_.emplace_back(customer, TEntry{}).second;
        entry->stored = std::move(stored);
        entry->changed = when;
        entry->by = by;
        // Makes lists fetched earlier outdated: a client that got rev 7 from All and sends its
        // items after this write meets rev 8 and is refused by ItemsLocked.
        ++rev_;
        ++version_;
    }
    if (Save()) return true;
    error = "Die Zugangsdaten ließen sich nicht speichern.";
    return false;
}

void TVault::Rename(const std::string& from, const std::string& to) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // An entry already stored under the new name is kept; the one under the old name then
        // stays where it is.
        if (from == to || FindLocked(to) != nullptr) return;
        auto entry =
            std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == from; });
        if (entry == entries_.end()) return;
        entry->first = to;
        // The names are part of the list that clients send back, so a rename outdates that list
        // too.
        ++rev_;
        ++version_;
    }
    Save();
}

// Puts a PC that is not yet listed on the waiting list while zero knowledge is on, and returns
// true only when it added one. known turns false when the key is registered to another user; a key
// not seen before counts as known.
bool TVault::Hello(const std::string& user, const std::string& pub, const std::string& device,
                   const std::string& when, bool& known) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        TVaultPc* pc = FindPcLocked(pub);
        known = pc == nullptr || pc->user == user;
        if (pc != nullptr || mode_ != "on" || !known) return false;
        // The last three fields, by, at and wrapped, stay empty until Approve fills them.
        pcs_.push_back({pub, user, device, "wait", when, "", "", ""});
        ++version_;
    }
    Save();
    return true;
}

// Outside mode "on" just the state is set. The wrapped key is given out only if the PC is approved
// and its entry belongs to the asking user.
TZkStatus TVault::Status(const std::string& user, const std::string& pub, bool admin) const {
    std::lock_guard<std::mutex> guard(lock_);
    TZkStatus s;
    s.state = mode_;
    if (mode_ != "on") return s;
    s.check = check_;
    for (const TVaultPc& pc : pcs_) {
        if (pc.state != "ok") ++s.pending;
        if (!pub.empty() && pc.pub == pub && pc.user == user) {
            s.dev = pc.state;
            if (pc.state == "ok") s.wrapped = pc.wrapped;
        }
    }
    // The number of waiting PCs is meant for administrators; others get 0.
    if (!admin) s.pending = 0;
    return s;
}

bool TVault::Approved(const std::string& user, const std::string& pub) const {
    return Status(user, pub, false).dev == "ok";
}

json TVault::List() const {
    std::lock_guard<std::mutex> guard(lock_);
    json items = json::array();
    for (const TVaultPc& pc : pcs_) {
        json item = PcToJson(pc);
        // PcToJson also serves the vault file and therefore includes the wrapped key, which has no
        // place in this list.
        item.erase("wrapped");
        items.push_back(std::move(item));
    }
    return {{"state", mode_}, {"rpub", rpub_}, {"rwrapped", rwrapped_}, {"items", std::move(items)}};
}

// Adds names that have an entry but are not among the given customers, so no stored text is
// forgotten when the texts are converted. Customers A and B with entries for B and C give A, B, C.
// All and ItemsLocked's callers build their list here, so both sides expect the same names.
std::vector<std::string> TVault::NamesLocked(const std::vector<std::string>& customers) const {
    std::vector<std::string> names = customers;
    for (const auto& [name, entry] : entries_)
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    return names;
}

// Delivers what a client needs to prepare Init, Rotate or Off: the texts and the rev it has to
// send back. Customers without an entry are listed with empty data, as the answer must name them
// too.
json TVault::All(const std::vector<std::string>& customers) const {
    std::lock_guard<std::mutex> guard(lock_);
    const bool plain = mode_ != "on";
    json items = json::array();
    for (const std::string& name : NamesLocked(customers)) {
        const TEntry* entry = FindLocked(name);
        std::string data;
        if (entry != nullptr && plain) {
            std::string text;
            Unseal(vaultKey_, entry->stored, text);
            // Hex carries any bytes through JSON, which itself accepts only valid UTF-8 text.
            data = HexEncode(text);
            Wipe(text);
        } else if (entry != nullptr) {
            data = entry->stored;
        }
        items.push_back({{"name", name}, {"data", std::move(data)}});
    }
    return {{"rev", rev_}, {"plain", plain}, {"items", std::move(items)}};
}

// Checks a complete set of items before its callers change anything. The rev must be the current
// one, and each name must occur exactly once. The items may come in any order, since data follows
// names: for names A, B and items B, A, data[0] still belongs to A.
bool TVault::ItemsLocked(const json& request, const std::vector<std::string>& names,
                         bool (*check)(const std::string&), std::vector<std::string>& data,
                         std::string& error) const {
    auto rev = request.find("rev");
    if (rev == request.end() || !rev->is_number_integer() || rev->get<int64_t>() != rev_) {
        error = "Die Zugangsdaten wurden inzwischen geändert - bitte noch einmal versuchen. Nichts geändert.";
        return false;
    }
    auto items = request.find("items");
    if (items == request.end() || !items->is_array()) {
        error = "Fehlerhafte Anfrage: \"items\" fehlt.";
        return false;
    }
    data.assign(names.size(), std::string());
    std::vector<bool> seen(names.size(), false);
    for (const json& item : *items) {
        const std::string name = item.is_object() ? Str(item, "name") : std::string();
        const auto at = std::find(names.begin(), names.end(), name);
        const size_t i = static_cast<size_t>(at - names.begin());
        // For an unknown name i equals names.size(), so the comparison with end() has to come
        // before seen[i] is read.
        if (at == names.end() || seen[i]) {
            error = "Die Liste der Zugangsdaten passt nicht zu den Kunden des Servers - nichts geändert.";
            return false;
        }
        seen[i] = true;
        data[i] = Str(item, "data");
        if (!check(data[i])) {
            error = "Die Zugangsdaten von " + name + " sind fehlerhaft - nichts geändert.";
            return false;
        }
    }
    if (std::find(seen.begin(), seen.end(), false) != seen.end()) {
        error = "Die Liste der Zugangsdaten passt nicht zu den Kunden des Servers - nichts geändert.";
        return false;
    }
    return true;
}

// Switches zero knowledge on: takes over the texts that the client has encrypted and makes the
// calling PC the first approved one. The checks come before the first change, so a refused request
// leaves the vault as it was.
bool TVault::Init(const json& request, const std::vector<std::string>& customers, const std::string& user,
                  const std::string& callerPub, const std::string& device, const std::string& when,
                  std::string& error) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (mode_ == "on") {
            error = "Zero Knowledge ist schon eingerichtet.";
            return false;
        }
        if (mode_ == "none") {
            error = "Zero Knowledge gibt es auf diesem Server nicht.";
            return false;
        }
        if (!IsPub(callerPub)) {
            error = "Dieser PC hat sich nicht mit seinem Schlüssel gemeldet.";
            return false;
        }
        const std::vector<std::string> names = NamesLocked(customers);
        std::vector<std::string> data;
        std::vector<TVaultPc> keys;
        std::string rpub, rwrapped, check;
        if (!ItemsLocked(request, names, IsCipherOrEmpty, data, error) ||
            !ReadKeys(request, {callerPub}, keys, error) ||
            !ReadRecovery(request, rpub, rwrapped, check, error))
            return false;
        for (size_t i = 0; i < names.size(); ++i) {
            TEntry* entry = FindLocked(names[i]);
            // A customer without an entry and without data needs none. Existing entries keep their
            // changed and by values, as their content stays the same to the user.
            if (entry == nullptr && data[i].empty()) continue;
            if (entry == nullptr) entry = &entries_.emplace_back(names[i], TEntry{}).second;
            entry->stored = std::move(data[i]);
        }
        pcs_.clear();
        // keys.front() exists because ReadKeys accepted exactly one key, that of the caller. The
        // caller is entered as its own approver.
        pcs_.push_back({callerPub, user, device, "ok", when, user, when, keys.front().wrapped});
        rpub_ = std::move(rpub);
        rwrapped_ = std::move(rwrapped);
        check_ = std::move(check);
        mode_ = "on";
        Wipe(vaultKey_);
        // With an empty key, Save writes no key file and removes the one that is there.
        vaultKey_.clear();
        ++rev_;
        ++version_;
    }
    if (Save()) return true;
    error = "Der Tresor ließ sich nicht speichern.";
    return false;
}

// Replaces the cipher texts, the wrapped keys and the recovery data in one step. Replacing just a
// part would leave texts that the stored wrapped keys no longer fit.
bool TVault::Rotate(const json& request, const std::vector<std::string>& customers, std::string& error) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (mode_ != "on") {
            error = kNotOn;
            return false;
        }
        const std::vector<std::string> names = NamesLocked(customers);
        // Waiting PCs are left out and remain on the list. If a PC was approved or revoked while
        // the client prepared its request, this set no longer matches its keys and ReadKeys
        // refuses.
        std::set<std::string> approved;
        for (const TVaultPc& pc : pcs_)
            if (pc.state == "ok") approved.insert(pc.pub);
        std::vector<std::string> data;
        std::vector<TVaultPc> keys;
        std::string rpub, rwrapped, check;
        if (!ItemsLocked(request, names, IsCipherOrEmpty, data, error) ||
            !ReadKeys(request, approved, keys, error) || !ReadRecovery(request, rpub, rwrapped, check, error))
            return false;
        for (size_t i = 0; i < names.size(); ++i)
            if (TEntry* entry = FindLocked(names[i]))
                entry->stored = std::move(data[i]);
            else if (!data[i].empty())
                entries_.emplace_back(names[i], TEntry{std::move(data[i]), "", ""});
        // The lookup cannot fail: ReadKeys admitted only keys from approved, which was filled from
        // pcs_ under the same lock.
        for (const TVaultPc& key : keys) FindPcLocked(key.pub)->wrapped = key.wrapped;
        rpub_ = std::move(rpub);
        rwrapped_ = std::move(rwrapped);
        check_ = std::move(check);
        ++rev_;
        ++version_;
    }
    if (Save()) return true;
    error = "Der Tresor ließ sich nicht speichern.";
    return false;
}

// Switches zero knowledge off: the client sends the texts in plain as hex, and the server seals
// them under a key of its own.
bool TVault::Off(const json& request, const std::vector<std::string>& customers, std::string& error) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (mode_ != "on") {
            error = kNotOn;
            return false;
        }
        const std::vector<std::string> names = NamesLocked(customers);
        std::vector<std::string> data;
        if (!ItemsLocked(request, names, IsPlainHex, data, error)) return false;
        // Init discarded the earlier key, so a new one is made. This comes after the checks, so a
        // refused request leaves no key behind in mode "on".
        vaultKey_ = RandomHex(32);
        for (size_t i = 0; i < names.size(); ++i) {
            std::string text = HexDecode(data[i]);
            if (TEntry* entry = FindLocked(names[i]))
                entry->stored = Seal(vaultKey_, text);
            else if (!text.empty())
                entries_.emplace_back(names[i], TEntry{Seal(vaultKey_, text), "", ""});
            // Both copies of the plain text, the decoded one and its hex form, are wiped as soon
            // as the sealed text is stored.
            Wipe(text);
            Wipe(data[i]);
        }
        // The approvals end here; after a later Init the other PCs have to register through Hello
        // again.
        pcs_.clear();
        rpub_.clear();
        rwrapped_.clear();
        check_.clear();
        mode_ = "off";
        ++rev_;
        ++version_;
    }
    if (Save()) return true;
    error = "Der Tresor ließ sich nicht speichern.";
    return false;
}

// Turns a listed PC into an approved one and stores the key wrapped for it. The server checks just
// the form of wrapped. Approving a PC again replaces its wrapped key.
bool TVault::Approve(const std::string& pub, const std::string& wrapped, const std::string& by,
                     const std::string& when, std::string& error) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        TVaultPc* pc = mode_ == "on" ? FindPcLocked(pub) : nullptr;
        if (mode_ != "on")
            error = kNotOn;
        else if (pc == nullptr)
            error = "Diesen PC gibt es nicht in der Freigabeliste.";
        else if (!IsZkWrapped(wrapped))
            error = "Fehlerhafte Anfrage: \"wrapped\" ist ungültig.";
        // error also serves as the result of the checks, so it has to be empty when the method is
        // called. Revoke and SetRecovery work the same way.
        if (!error.empty()) return false;
        pc->state = "ok";
        pc->wrapped = wrapped;
        pc->by = by;
        pc->at = when;
        ++version_;
    }
    return Save();
}

// Removes the PC's entry but leaves the texts and the other PCs' keys alone. If the same PC calls
// Hello again, it is listed as waiting.
bool TVault::Revoke(const std::string& pub, std::string& error) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = std::find_if(pcs_.begin(), pcs_.end(), [&](const TVaultPc& pc) { return pc.pub == pub; });
        if (mode_ != "on")
            error = kNotOn;
        else if (it == pcs_.end())
            error = "Diesen PC gibt es nicht in der Freigabeliste.";
        if (!error.empty()) return false;
        pcs_.erase(it);
        ++version_;
    }
    return Save();
}

// Replaces the recovery key pair data alone. check_, the texts and rev_ stay, so a list fetched
// before can still be sent back.
bool TVault::SetRecovery(const std::string& rpub, const std::string& rwrapped, std::string& error) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (mode_ != "on")
            error = kNotOn;
        else if (!IsPub(rpub) || !IsZkWrapped(rwrapped))
            error = "Fehlerhafte Anfrage: Wiederherstellungsschlüssel ungültig.";
        if (!error.empty()) return false;
        rpub_ = rpub;
        rwrapped_ = rwrapped;
        ++version_;
    }
    return Save();
}

// Puts the given text in place of the stored one without sealing it or checking its form, in any
// mode. Outside "on", Read then gives an empty text unless Unseal can open it. changed and by are
// kept.
bool TVault::Overwrite(const std::string& customer, const std::string& stored, std::string& error) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        TEntry* entry = FindLocked(customer);
        if (entry == nullptr) {
            error = "no stored text for " + customer;
            return false;
        }
        entry->stored = stored;
        ++rev_;
        ++version_;
    }
    return Save();
}

// Works in any mode and for waiting PCs too, and takes wrapped without checking its form.
bool TVault::OverwriteWrapped(const std::string& pub, const std::string& wrapped, std::string& error) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        TVaultPc* pc = FindPcLocked(pub);
        if (pc == nullptr) {
            error = "no such PC";
            return false;
        }
        pc->wrapped = wrapped;
        ++version_;
    }
    return Save();
}

// Builds the document in the layout that Load reads, so a new member has to be added in both
// places. The texts appear as stored, and vaultKey_ is not part of it. The caller holds lock_.
json TVault::DocLocked() const {
    json creds = json::object(), pcs = json::array();
    for (const auto& [name, e] : entries_)
        creds[name] = {{"text", e.stored}, {"changed", e.changed}, {"by", e.by}};
    for (const TVaultPc& pc : pcs_) pcs.push_back(PcToJson(pc));
    return {{"mode", mode_},         {"rev", rev_},   {"creds", std::move(creds)},
            {"pcs", std::move(pcs)}, {"rpub", rpub_}, {"rwrapped", rwrapped_},
            {"check", check_}};
}

json TVault::Stored() const {
    std::lock_guard<std::mutex> guard(lock_);
    return DocLocked();
}

// Takes a snapshot under lock_ and writes it under fileLock_, so readers do not wait for the disk.
// The two locks are not held together, so saves can overtake each other: if version 6 is written
// first, the save of version 5 finds saved_ at 6 and succeeds without writing, as the newer
// snapshot contains its change. This works only if each change raises version_.
bool TVault::Save() {
    json doc;
    std::string protectedKey;
    uint64_t version;
    {
        std::lock_guard<std::mutex> guard(lock_);
        doc = DocLocked();
        version = version_;
        // Protected in the same locked section as the document, so the key written fits the texts
        // written.
        if (!vaultKey_.empty()) protectedKey = DpapiProtect(vaultKey_);
    }
    std::lock_guard<std::mutex> guard(fileLock_);
    if (version <= saved_) return true;  // a later change was saved already
    // The key goes first, so the texts sealed under it never lie in a file without it; once zero
    // knowledge is on, the key file goes after the texts no longer need it.
    if (!protectedKey.empty() && !WriteJsonFile(keyPath_, {{"key", protectedKey}})) return false;
    if (!WriteJsonFile(path_, doc)) return false;
    if (protectedKey.empty()) {
        // With an error code, remove does not throw, and a key file that is already gone is no
        // failure.
        std::error_code ec;
        std::filesystem::remove(keyPath_, ec);
    }
    // Set after the writes have succeeded, so a failed save does not count and a later one writes
    // the state again.
    saved_ = version;
    return true;
}

}  // namespace kvn::dev
