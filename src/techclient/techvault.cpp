/*
 * Keeps the credentials' data key on this PC and uses it to encrypt and decrypt texts that the
 * server stores. The data key reaches a PC wrapped for that PC's own X25519 key; ApplyZk unwraps
 * it from the server's status and drops it when the approval is gone. Requests block the calling
 * thread in WaitReply, while FileCred and FileZkReply put the answers into one slot per kind and
 * set a shared event. The lock guards keys, slots and the pin, the remembered Zero Knowledge state
 * of this server, and is released before sending and waiting. Copies of keys and plain texts are
 * wiped after use.
 */
#include "techclient/techvault.h"

#include <algorithm>

#include "kvncryptb/hex.h"
#include "kvncryptb/random.h"
#include "kvncryptb/x25519.h"
#include "kvnlang/asciitext.h"
#include "kvnlang/filltext.h"
#include "kvnlang/kvnlang.h"
#include "platform/tick.h"
#include "techclient/jsonread.h"
#include "techclient/techclient.h"
#include "zeroknowledge/fields.h"
#include "zeroknowledge/zkcipher.h"
#include "zeroknowledge/zkcodes.h"
#include "zeroknowledge/zkwrap.h"

namespace kvn {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The longest pause between two looks at the reply flag, the time limit and the login.
constexpr uint32_t kWaitStepMs = 250;

// The translated text with its "%s" filled in.
std::string Fill(const std::string& german, const std::string& value) {
    return FillText(T(german), {value});
}

std::string NotApprovedText(const std::string& checkCode) {
    return Fill(
        "Dieser PC ist für die Zugangsdaten (Zero Knowledge) noch nicht freigegeben. Bitte einen "
        "Administrator, "
        "ihn im Reiter „Server“ unter „Zero Knowledge für Zugangsdaten“ freizugeben, und vergleicht dabei "
        "den "
        "Prüfcode: %s",
        checkCode);
}

// These texts are kept untranslated, and T is applied where they are reported.
const char* const kKeyMissing =
    "Der Schlüssel für die Zugangsdaten fehlt auf diesem PC (noch nicht freigegeben oder Freigabe entzogen).";
const char* const kOwnKeyMissing = "Dieser PC hat den Schlüssel selbst nicht (noch nicht freigegeben).";
const char* const kNotOn = "Zero Knowledge ist nicht eingeschaltet.";

// X25519 private keys are 32 bytes, passed around here in hex form.
bool IsKeyHex(const std::string& text) {
    return IsHex(text, 32);
}

// The "data" member of an item as a string to rewrite in place.
std::string* ItemData(ordered_json& item) {
    // Null stands for an item that is no object or has no string there. Otherwise the pointer
    // leads into the item itself and holds as long as the item is not restructured.
    if (!item.is_object()) return nullptr;
    auto it = item.find("data");
    return it != item.end() && it->is_string() ? &it->get_ref<std::string&>() : nullptr;
}

// Re-encrypts every item's data with recode (false: that item's name is reported); nothing is
// changed in the caller's sense until the request goes out, so a failure sends nothing.
template <typename TRecode>
bool RecodeItems(ordered_json& items, TRecode recode, std::string& error) {
    for (ordered_json& item : items) {
        std::string* data = ItemData(item);
        // An empty text stays empty rather than becoming an encrypted empty string; GetCredentials
        // likewise skips decryption for it.
        if (data == nullptr || data->empty()) continue;
        std::string next;
        if (!recode(*data, next)) {
            // Items before this one are already rewritten, so after a failure the caller has to
            // discard the whole list.
            error = Fill("Die Zugangsdaten von %s lassen sich nicht entschlüsseln - nichts geändert.",
                         item.is_object() ? JStr(item, "name") : std::string());
            return false;
        }
        // The old text is overwritten first, because a move assignment alone may leave its
        // characters in freed memory.
        Wipe(*data);
        *data = std::move(next);
    }
    return true;
}

// Wipes the texts a request carried once it has been sent.
void WipeItems(ordered_json& items) {
    for (ordered_json& item : items)
        if (std::string* data = ItemData(item)) Wipe(*data);
}

}  // namespace

TTechVault::TTechVault(TTechClient& client, int64_t credReplyMs, int64_t zkReplyMs, TLogLine log)
    : client_(client), credReplyMs_(credReplyMs), zkReplyMs_(zkReplyMs), log_(std::move(log)) {}

// A string's destructor frees its memory without clearing it, so the secrets are overwritten
// first.
TTechVault::~TTechVault() {
    Wipe(devicePriv_);
    Wipe(dataKey_);
    Wipe(credText_);
}

// Drops what the previous session's status brought, including the data key. The device key pair
// stays, as it belongs to the PC and not to the session.
void TTechVault::ResetAtLogin() {
    std::lock_guard lock(lock_);
    zkState_.clear();
    zkDev_.clear();
    // With this empty, the first wrapped key of the new session counts as changed and is unwrapped
    // again.
    storedWrapped_.clear();
    Wipe(dataKey_);
    dataKey_.clear();
    keyMismatch_ = false;
    zkPending_ = 0;
    downgradeAnnounced_ = false;
}

void TTechVault::SetDeviceKey(const std::string& privHex, const std::string& deviceName) {
    // A malformed key is ignored and the pair set earlier stays in use.
    if (!IsKeyHex(privHex)) return;
    {
        std::lock_guard lock(lock_);
        Wipe(devicePriv_);
        devicePriv_ = privHex;
        // The public half is derived here, so the two halves cannot come to disagree.
        devicePub_ = X25519PublicHex(privHex);
        deviceName_ = deviceName;
    }
    SendDeviceHello();
}

// Does nothing without a key or before the login, so a key set while logged out is announced by a
// later call. The fields are copied so that sending happens outside the lock.
void TTechVault::SendDeviceHello() {
    std::string pub, name;
    {
        std::lock_guard lock(lock_);
        pub = devicePub_;
        name = deviceName_;
    }
    if (!pub.empty() && client_.LoggedIn())
        client_.SendJson({{"mt", "zk-hello"}, {"pub", pub}, {"device", name}});
}

std::string TTechVault::GetDevicePub() const {
    std::lock_guard lock(lock_);
    return devicePub_;
}

// Computed from the public key on this PC, by the same function ZkList applies to each listed
// device, so two people can compare the codes.
std::string TTechVault::GetDeviceCheckCode() const {
    const std::string pub = GetDevicePub();
    return pub.empty() ? std::string() : ZkCheckCode(pub);
}

std::string TTechVault::GetZkState() const {
    std::lock_guard lock(lock_);
    return zkState_;
}

bool TTechVault::HasDataKey() const {
    std::lock_guard lock(lock_);
    return !dataKey_.empty();
}

bool TTechVault::ZkKeyMismatch() const {
    std::lock_guard lock(lock_);
    return keyMismatch_;
}

int32_t TTechVault::ZkPendingCount() const {
    std::lock_guard lock(lock_);
    return zkPending_;
}

// A copy lets callers encrypt without holding the lock while the reader thread may replace the
// key. Each caller has to wipe its copy.
std::string TTechVault::DataKeyCopy() const {
    std::lock_guard lock(lock_);
    return dataKey_;
}

// --- reader thread ---

void TTechVault::ApplyZk(const json& msg) {
    const std::string wrapped = JStr(msg, "wrapped");
    std::vector<std::string> lines;
    bool pinChanged;
    {
        std::lock_guard lock(lock_);
        zkState_ = JStr(msg, "state");
        zkDev_ = JStr(msg, "dev");
        zkCheck_ = JStr(msg, "check");
        zkPending_ = JInt(msg, "pending");
        // Without an approval, a wrapped key or a private key there can be no data key, so a
        // withdrawn approval takes effect with the next status.
        if (zkDev_ != "ok" || wrapped.empty() || devicePriv_.empty()) {
            storedWrapped_.clear();
            Wipe(dataKey_);
            dataKey_.clear();
            keyMismatch_ = false;
        } else if (wrapped != storedWrapped_) {  // an unchanged one: the key it gave is still the one
            // Noted before the attempt, so a wrapped key that does not fit is not tried again with
            // each status; the mismatch stands until a different one arrives.
            storedWrapped_ = wrapped;
            Wipe(dataKey_);
            dataKey_.clear();
            keyMismatch_ = false;
            std::string key;
            // Unwrapping alone is not enough: the key must also give the check value from this
            // status. A key that fails is not kept, so nothing gets encrypted with it.
            if (ZkUnwrap(wrapped, devicePriv_, key) && ConstTimeEqual(ZkCheckValue(key), zkCheck_))
                dataKey_ = key;
            else
                keyMismatch_ = true;
            Wipe(key);
        }
        // Compared under the lock, since it needs the state just stored; the log lines are
        // collected and written after the lock is released.
        pinChanged = ComparePinLocked(lines);
    }
    Log(lines);
    if (pinChanged) SavePin();
}

void TTechVault::FileCred(const json& msg) {
    const std::string name = JStr(msg, "name");
    // An answer without "req" is matched by its "name" instead.
    const std::string req = JStr(msg, "req", name);
    const std::string op = JStr(msg, "op");
    {
        std::lock_guard lock(lock_);
        // An empty operation means nobody is waiting, so an answer arriving after the time limit
        // is dropped here.
        if (credOp_.empty()) return;
        // Letter case and surrounding blanks do not matter: a request for "Server1 " accepts an
        // answer for "server1". An answer that carries no name at all is let through.
        if (!req.empty() && !EqualsNoCase(TrimBlanksAndControls(credName_), TrimBlanksAndControls(req)))
            return;
        if (!op.empty() && op != credOp_) return;
        Wipe(credText_);
        credText_ = JStr(msg, "text");
        credChanged_ = JStr(msg, "changed");
        credBy_ = JStr(msg, "by");
        credEdit_ = JBool(msg, "edit");
        credError_ = JStr(msg, "error");
        credZk_ = JBool(msg, "zk");
        credZkPending_ = JBool(msg, "zkPending");
        // Set together with the fields under one lock, so a waiter that sees it finds a complete
        // answer.
        credArrived_ = true;
    }
    replyEvent_.Set();
}

void TTechVault::FileZkReply(const std::string& text, const json& msg) {
    const std::string op = JStr(msg, "op");
    {
        std::lock_guard lock(lock_);
        if (zkOp_.empty() || op != zkOp_) return;  // only the answer to the request waiting
        // The raw text is kept and parsed later by ZkRequest on the waiting thread, which keeps
        // the reader thread's work short.
        zkRaw_ = text;
        zkArrived_ = true;
    }
    replyEvent_.Set();
}

// --- waiting ---

bool TTechVault::WaitReply(const std::function<bool()>& arrived, int64_t limitMs,
                           const TProgressCallback& progress) {
    // The caller must not hold the lock, because the predicate takes it and the reader thread
    // needs it to file the answer. Credential and Zero Knowledge requests share the event, so a
    // wake-up may belong to the other one; the loop then looks at its own flag again, and a missed
    // signal costs one step at most. The limit is measured by the clock, so extra wake-ups do not
    // shorten it.
    const int64_t start = static_cast<int64_t>(TickMs());
    while (!arrived()) {
        // Reached after the predicate has said no, so an answer that came in during the last step
        // still counts.
        if (static_cast<int64_t>(TickMs()) - start >= limitMs || !client_.LoggedIn()) return false;
        // Progress is reported when a step passes without a signal. Its result is ignored, so
        // these requests cannot be cancelled through it.
        if (!replyEvent_.Wait(kWaitStepMs) && progress) progress(0, 0);
    }
    return true;
}

bool TTechVault::CredRequest(const ordered_json& request, const std::string& name, const std::string& op,
                             const TProgressCallback& progress, std::string& error) {
    {
        std::lock_guard lock(lock_);
        // The operation name doubles as the busy mark: a second request is refused instead of
        // overwriting the fields the first one waits for.
        if (!credOp_.empty()) {
            error = T("Es laeuft schon eine Anfrage nach Zugangsdaten.");
            return false;
        }
        credName_ = name;
        credOp_ = op;
        credArrived_ = false;
        Wipe(credText_);
        credText_.clear();
        credChanged_.clear();
        credBy_.clear();
        credError_.clear();
        credEdit_ = credZk_ = credZkPending_ = false;
    }
    replyEvent_.Wait(0);  // a stale wake-up must not end this wait
    // The slot is prepared before sending, since the answer may be filed before SendJson returns.
    const bool sent = client_.SendJson(request);
    const bool arrived = sent && WaitReply(
                                     [this] {
                                         std::lock_guard lock(lock_);
                                         return credArrived_;
                                     },
                                     credReplyMs_, progress);
    std::lock_guard lock(lock_);
    // Frees the slot on success and failure alike. The answer's fields are left in place for
    // GetCredentials and SetCredentials to collect.
    credName_.clear();
    credOp_.clear();
    if (!sent) {
        error = T("Die Verbindung zum Server ist abgebrochen.");
        return false;
    }
    if (!arrived) {
        error = T("Der Server antwortet nicht.");
        return false;
    }
    error = credError_;
    return error.empty();
}

bool TTechVault::ZkRequest(const ordered_json& request, const std::string& op,
                           const TProgressCallback& progress, json& answer, std::string& error) {
    {
        std::lock_guard lock(lock_);
        if (!zkOp_.empty()) {
            error = T("Es läuft schon eine Anfrage.");
            return false;
        }
        // From here on FileZkReply accepts answers, but just those that name this operation.
        zkOp_ = op;
        zkArrived_ = false;
        zkRaw_.clear();
    }
    replyEvent_.Wait(0);
    bool arrived = false, sent = client_.SendJson(request);
    if (sent)
        arrived = WaitReply(
            [this] {
                std::lock_guard lock(lock_);
                return zkArrived_;
            },
            zkReplyMs_, progress);
    std::string raw;
    {
        std::lock_guard lock(lock_);
        // Text and slot are released in one step, so the next request can start while this answer
        // is still being parsed.
        raw = std::move(zkRaw_);
        zkRaw_.clear();
        zkArrived_ = false;
        zkOp_.clear();
    }
    if (!sent) {
        error = T("Die Verbindung zum Server ist abgebrochen.");
        return false;
    }
    if (!arrived) {
        error = T("Der Server antwortet nicht.");
        return false;
    }
    // Parsing without exceptions yields a discarded value for broken JSON, and the line after the
    // wipe turns anything but an object into an empty one, so callers can look up members without
    // checking.
    answer = json::parse(raw, nullptr, false);
    Wipe(raw);
    if (!answer.is_object()) answer = json::object();
    error = JStr(answer, "error");
    if (!error.empty()) error = T(error);
    return error.empty();
}

// --- credentials ---

bool TTechVault::GetCredentials(const std::string& name, const TProgressCallback& progress, std::string& text,
                                std::string& changed, std::string& by, bool& edit, std::string& error) {
    bool ok = CredRequest({{"mt", "cred-get"}, {"name", name}}, name, "cred-get", progress, error);
    std::string stored, key;
    bool zk, zkPending, pinned;
    {
        std::lock_guard lock(lock_);
        pinned = pin_.on;
        // Moved out even when the request failed, so the text does not linger in the shared slot.
        stored = std::move(credText_);
        credText_.clear();
        changed = credChanged_;
        by = credBy_;
        edit = credEdit_;
        zk = credZk_;
        zkPending = credZkPending_;
        // Copied under the same lock as the answer, so decryption can run without it.
        key = dataKey_;
    }
    Wipe(text);
    text.clear();
    if (zkPending) {
        // The server holds the text back from an unapproved PC: there is nothing to show or edit.
        error = NotApprovedText(GetDeviceCheckCode());
        ok = false;
    } else if (ok && zk && !stored.empty()) {
        // Encrypted text without a key is an error; the unreadable stored form is not handed out.
        if (key.empty()) {
            error = T(kKeyMissing);
            ok = false;
        } else if (!ZkDecrypt(key, stored, text)) {
            error =
                T("Die Zugangsdaten lassen sich nicht entschlüsseln (falscher Schlüssel oder verändert).");
            // A failed decryption must not leave partial output for the caller to show.
            text.clear();
            ok = false;
        }
    } else if (ok && !zk) {
        text = stored;
        // The text is still shown in this case; the log line records that it came unencrypted
        // although the pin says Zero Knowledge was on.
        if (pinned && !stored.empty())
            Log({FillText(
                "Die Zugangsdaten von %s kamen unverschlüsselt, obwohl Zero Knowledge auf diesem Server "
                "an war.",
                {name})});
    }
    Wipe(stored);
    Wipe(key);
    return ok;
}

// The status decides between three ways. With Zero Knowledge on, the text is encrypted, or refused
// if the key is missing. With it off, the text goes out as it is, unless the pin remembers it as
// on; then nothing is sent. That last case keeps a server from obtaining plain texts just by
// reporting the state as off.
bool TTechVault::SetCredentials(const std::string& name, const std::string& text,
                                const TProgressCallback& progress, std::string& changed, std::string& by,
                                std::string& error) {
    std::string state, key, pinPath;
    bool pinned;
    {
        std::lock_guard lock(lock_);
        state = zkState_;
        key = dataKey_;
        pinned = pin_.on;
        pinPath = pinPath_;
    }
    ordered_json request = {{"mt", "cred-set"}, {"name", name}};
    if (state != "on" && pinned) {
        Wipe(key);
        changed.clear();
        by.clear();
        error = T(
            "Zero Knowledge war für diesen Server eingeschaltet, jetzt meldet der Server es als aus. Deshalb "
            "sendet dieser PC keine Zugangsdaten unverschlüsselt (Näheres im Protokoll).");
        Log({FillText(
            "Die Zugangsdaten von %s wurden nicht gesendet: Der Server meldet Zero Knowledge als aus, "
            "dieser PC hat es eingeschaltet gesehen (gemerkt in %s).",
            {name, pinPath})});
        return false;
    }
    if (state != "on") {
        request["text"] = text;
    } else if (key.empty()) {
        changed.clear();
        by.clear();
        error = T(kKeyMissing);
        return false;
    } else {
        // A text of blanks alone is sent as an empty string, so clearing credentials stays
        // recognisable as empty without the key.
        request["text"] = TrimBlanksAndControls(text).empty() ? std::string() : ZkEncrypt(key, text);
        request["zk"] = true;
    }
    Wipe(key);
    const bool ok = CredRequest(request, name, "cred-set", progress, error);
    // The request holds its own copy of the text, which is plain when Zero Knowledge is off.
    Wipe(request["text"].get_ref<std::string&>());
    std::lock_guard lock(lock_);
    changed = credChanged_;
    by = credBy_;
    return ok;
}

// --- zero-knowledge operations ---

bool TTechVault::ZkList(const TProgressCallback& progress, TZkDeviceArray& devices, std::string& state,
                        std::string& recoveryPub, std::string& recoveryWrapped, std::string& error) {
    devices.clear();
    json answer;
    if (!ZkRequest({{"mt", "zk-list"}}, "zk-list", progress, answer, error)) return false;
    state = JStr(answer, "state");
    recoveryPub = JStr(answer, "rpub");
    recoveryWrapped = JStr(answer, "rwrapped");
    if (const json* items = JArray(answer, "items"))
        for (const json& item : *items) {
            if (!item.is_object()) continue;
            TZkDevice d;
            // ZkRotate and ZkRecover compare public keys as plain strings, so the list is brought
            // to one letter case here.
            d.pub = LowerAscii(JStr(item, "pub"));
            d.user = JStr(item, "user");
            d.device = JStr(item, "device");
            d.state = JStr(item, "state");
            d.created = JStr(item, "created");
            d.by = JStr(item, "by");
            d.at = JStr(item, "at");
            // Worked out from the listed key instead of being read from the answer, so the code a
            // person compares really belongs to the key that would be approved.
            d.code = ZkCheckCode(d.pub);
            devices.push_back(std::move(d));
        }
    ComparePinnedRecovery(state, recoveryPub);
    return true;
}

bool TTechVault::ZkFetchAll(const TProgressCallback& progress, TAllItems& all, std::string& error) {
    json answer;
    if (!ZkRequest({{"mt", "zk-all"}}, "zk-all", progress, answer, error)) return false;
    // Goes back with the rewritten items in zk-init, zk-rotate and zk-off, so the request names
    // the state of the list it was made from.
    all.rev = JInt64(answer, "rev");
    // Tells whether the items are still unencrypted: ZkInit requires that, while ZkRotate and
    // ZkOff refuse it.
    all.plain = JBool(answer, "plain");
    auto items = answer.find("items");
    // A missing list is no failure; the callers then have no items to rewrite.
    if (items == answer.end() || !items->is_array()) return true;
    all.items = ordered_json(*items);
    for (json& item : *items) {  // the answer's copies of the texts go with it
        auto data = item.is_object() ? item.find("data") : item.end();
        if (data != item.end() && data->is_string()) Wipe(data->get_ref<std::string&>());
    }
    return true;
}

// Passes this PC's data key on to another PC. It is wrapped for that PC's public key, so the data
// key itself is not part of the request. The caller should have had the check code compared first,
// because whoever owns the given public key can read the credentials afterwards.
bool TTechVault::ZkApprove(const std::string& pubHex, const TProgressCallback& progress, std::string& error) {
    std::string key = DataKeyCopy();
    if (key.empty()) {
        error =
            T("Dieser PC hat den Schlüssel selbst nicht (noch nicht freigegeben) - freigeben kann nur ein "
              "freigegebener PC.");
        return false;
    }
    ordered_json request = {{"mt", "zk-approve"}, {"pub", pubHex}, {"wrapped", ZkWrap(key, pubHex)}};
    Wipe(key);
    json answer;
    return ZkRequest(request, "zk-approve", progress, answer, error);
}

// Asks the server to withdraw the approval and leaves the data key as it is; replacing the key is
// what ZkRotate does.
bool TTechVault::ZkRevoke(const std::string& pubHex, const TProgressCallback& progress, std::string& error) {
    json answer;
    return ZkRequest({{"mt", "zk-revoke"}, {"pub", pubHex}}, "zk-revoke", progress, answer, error);
}

// Gives the same key in two forms: the text for a person to keep, which ZkRecover parses again,
// and the hex form for ZkInit or ZkSetRecovery. Nothing is stored or sent here.
void TTechVault::NewRecoveryKey(std::string& text, std::string& privHex) {
    privHex = RandomHex(32);
    text = RecoveryKeyText(privHex);
}

// Switches Zero Knowledge on: creates a data key, encrypts the existing items with it and sends
// them along with the key wrapped twice, for this PC and for the recovery key. Other PCs get no
// copy here and need ZkApprove afterwards.
bool TTechVault::ZkInit(const std::string& recoveryPrivHex, const TProgressCallback& progress,
                        std::string& error) {
    const std::string pub = GetDevicePub();
    if (pub.empty() || !IsKeyHex(recoveryPrivHex)) {
        error = T("Für diesen PC fehlt das Schlüsselpaar.");
        return false;
    }
    TAllItems all;
    if (!ZkFetchAll(progress, all, error)) return false;
    // Items that are already encrypted must not be encrypted again under a second key.
    if (!all.plain) {
        error = T("Zero Knowledge ist schon eingerichtet.");
        return false;
    }
    std::string key = RandomHex(32);
    // The result can be ignored because this recode step has no failing path.
    RecodeItems(
        all.items,
        [&key](const std::string& data, std::string& next) {
            // Unencrypted items travel as hex: "4142" is decoded to "AB", and that is what gets
            // encrypted. ZkOff makes the same step backwards.
            std::string plain = HexDecode(data);
            next = ZkEncrypt(key, plain);
            Wipe(plain);
            return true;
        },
        error);
    const std::string rpub = X25519PublicHex(recoveryPrivHex), check = ZkCheckValue(key);
    ordered_json request = {{"mt", "zk-init"},
                            {"rev", all.rev},
                            {"items", std::move(all.items)},
                            {"keys", {{{"pub", pub}, {"wrapped", ZkWrap(key, pub)}}}},
                            {"rpub", rpub},
                            {"rwrapped", ZkWrap(key, rpub)},
                            {"check", check}};
    // The request already holds the wrapped copies, so the bare key is no longer needed.
    Wipe(key);
    return SendNewKey(request, "zk-init", check, rpub, progress, error);
}

// Rotation needs the old key to read the items and the pinned recovery key to wrap the new one
// for. A PC that has not pinned one gets it through ZkSetRecovery or ZkRecover.
bool TTechVault::ZkCanRotate(std::string& error) const {
    std::lock_guard lock(lock_);
    if (dataKey_.empty())
        error = T(kOwnKeyMissing);
    else if (pin_.rpub.empty())
        error =
            T("Dieser PC kennt den Wiederherstellungsschlüssel nicht (er wurde an einem anderen PC "
              "eingerichtet). Bitte hier zuerst „Neuer Wiederherstellungsschlüssel …“ wählen.");
    else
        return true;
    return false;
}

// Replaces the data key: items are decrypted with the old key, encrypted with a fresh one, and the
// fresh key is wrapped for the PCs that stay and for the pinned recovery key. A PC left out of
// keepPubs receives no copy of the new key. Nothing changes on the server until the last step
// sends it all in one request.
bool TTechVault::ZkRotate(const std::vector<std::string>& keepPubs, const TProgressCallback& progress,
                          std::string& error) {
    if (!ZkCanRotate(error)) return false;
    std::string oldKey = DataKeyCopy(), rpub;
    {
        std::lock_guard lock(lock_);
        rpub = pin_.rpub;  // never a recovery key the server brings up now
    }
    TZkDeviceArray devices;
    std::string state, listedRpub, rwrapped;
    TAllItems all;
    // The listed recovery key is received but not used for wrapping; the pinned one read above is.
    if (!ZkList(progress, devices, state, listedRpub, rwrapped, error) || !ZkFetchAll(progress, all, error)) {
        Wipe(oldKey);
        return false;
    }
    if (all.plain) {
        Wipe(oldKey);
        error = T(kNotOn);
        return false;
    }
    const std::string ownPub = GetDevicePub();
    std::string key = RandomHex(32);
    const bool recoded = RecodeItems(
        all.items,
        [&](const std::string& data, std::string& next) {
            std::string plain;
            // One item that does not decrypt stops the whole rotation, since it would be
            // unreadable once the old key is gone.
            if (!ZkDecrypt(oldKey, data, plain)) return false;
            next = ZkEncrypt(key, plain);
            Wipe(plain);
            return true;
        },
        error);
    Wipe(oldKey);
    if (!recoded) {
        Wipe(key);
        WipeItems(all.items);
        return false;
    }
    ordered_json keys = ordered_json::array();
    for (const TZkDevice& d : devices) {
        const bool kept =
            d.pub == ownPub || std::find(keepPubs.begin(), keepPubs.end(), d.pub) != keepPubs.end();
        // Being kept is not enough, the PC must also be approved. With this PC and two others
        // approved and one of those in keepPubs, two wrapped keys are sent. This PC need not be
        // named in keepPubs.
        if (d.state == "ok" && kept) keys.push_back({{"pub", d.pub}, {"wrapped", ZkWrap(key, d.pub)}});
    }
    const std::string check = ZkCheckValue(key);
    ordered_json request = {{"mt", "zk-rotate"},       {"rev", all.rev}, {"items", std::move(all.items)},
                            {"keys", std::move(keys)}, {"rpub", rpub},   {"rwrapped", ZkWrap(key, rpub)},
                            {"check", check}};
    Wipe(key);
    return SendNewKey(request, "zk-rotate", check, rpub, progress, error);
}

// Turns all items back into their unencrypted hex form and asks the server to store them that way.
// It needs the data key, so an unapproved PC cannot do it.
bool TTechVault::ZkOff(const TProgressCallback& progress, std::string& error) {
    std::string key = DataKeyCopy();
    if (key.empty()) {
        error = T(kOwnKeyMissing);
        return false;
    }
    TAllItems all;
    if (!ZkFetchAll(progress, all, error)) {
        Wipe(key);
        return false;
    }
    if (all.plain) {
        Wipe(key);
        error = T(kNotOn);
        return false;
    }
    const bool recoded = RecodeItems(
        all.items,
        [&key](const std::string& data, std::string& next) {
            std::string plain;
            if (!ZkDecrypt(key, data, plain)) return false;
            // The counterpart of the decoding in ZkInit: "AB" goes back as "4142".
            next = HexEncode(plain);
            Wipe(plain);
            return true;
        },
        error);
    Wipe(key);
    if (!recoded) {
        WipeItems(all.items);
        return false;
    }
    ordered_json request = {{"mt", "zk-off"}, {"rev", all.rev}, {"items", std::move(all.items)}};
    {
        std::lock_guard lock(lock_);
        // Set before sending, because the reader thread may handle the new status before the
        // answer is seen here.
        switchingOff_ = true;  // the status "off" it brings is no downgrade
    }
    json answer;
    const bool ok = ZkRequest(request, "zk-off", progress, answer, error);
    // These items are merely hex coded, so they are as readable as plain text and are wiped
    // whether or not the request succeeded.
    WipeItems(request["items"]);
    if (ok) {
        // The pin is reset while the flag is still set. Left in place, it would make
        // SetCredentials refuse to send anything now that the state is off.
        ChangePin([](TZkPin& pin) { pin = TZkPin(); });
        Log(
            {"Zero Knowledge ist von diesem PC aus ausgeschaltet; Zugangsdaten gehen wieder ohne "
             "Zero Knowledge an den Server."});
    }
    std::lock_guard lock(lock_);
    switchingOff_ = false;
    return ok;
}

// Approves this PC with the recovery key instead of the help of another PC. The recovery key
// unwraps the data key, which is then wrapped for this PC's own public key and sent as an ordinary
// approval. The data key is not stored here; ApplyZk takes it from a status that carries the
// wrapped form.
bool TTechVault::ZkRecover(const std::string& recoveryText, const TProgressCallback& progress,
                           std::string& error) {
    std::string priv, key;
    if (!ParseRecoveryKey(recoveryText, priv)) {
        error = T("Das ist kein gültiger Wiederherstellungsschlüssel (Tippfehler?).");
        return false;
    }
    TZkDeviceArray devices;
    std::string state, rpub, rwrapped, check, pub;
    bool ok = ZkList(progress, devices, state, rpub, rwrapped, error);
    {
        std::lock_guard lock(lock_);
        // Comes from the latest status message, not from the list just fetched.
        check = zkCheck_;
        pub = devicePub_;
    }
    if (!ok) {
        // error from the list
    } else if (state != "on") {
        error = T(kNotOn);
    } else if (X25519PublicHex(priv) != rpub || !ZkUnwrap(rwrapped, priv, key)) {
        error = T("Dieser Wiederherstellungsschlüssel gehört nicht zu diesem Server (oder wurde ersetzt).");
    } else if (!ConstTimeEqual(ZkCheckValue(key), check)) {
        // The unwrapped key must give the same check value as the one in use; otherwise this PC
        // would be approved with a key that does not fit the stored items.
        error = T("Der Schlüssel passt nicht zum Prüfwert des Servers - nichts geändert.");
    } else if (pub.empty() || std::none_of(devices.begin(), devices.end(),
                                           [&pub](const TZkDevice& d) { return d.pub == pub; })) {
        error = T("Dieser PC steht nicht in der Freigabeliste. Bitte den KVN-Client neu anmelden.");
    }
    // Wiped before the result is looked at, so success and failure are both covered.
    Wipe(priv);
    // Each failed check above leaves its text in error, so a non-empty error is the sign to stop
    // before anything is sent.
    if (!ok || !error.empty()) {
        Wipe(key);
        return false;
    }
    ordered_json request = {{"mt", "zk-approve"}, {"pub", pub}, {"wrapped", ZkWrap(key, pub)}};
    Wipe(key);
    json answer;
    if (!ZkRequest(request, "zk-approve", progress, answer, error)) return false;
    // The recovery key just typed proves the server's recovery public key.
    ChangePin([&rpub](TZkPin& pin) { pin.rpub = rpub; });
    return true;
}

// Wraps the unchanged data key for a new recovery key, so the stored items need no new encryption.
// It also serves a PC that does not know the current recovery key.
bool TTechVault::ZkSetRecovery(const std::string& recoveryPrivHex, const TProgressCallback& progress,
                               std::string& error) {
    std::string key = DataKeyCopy();
    if (key.empty() || !IsKeyHex(recoveryPrivHex)) {
        Wipe(key);
        error = T(kOwnKeyMissing);
        return false;
    }
    const std::string rpub = X25519PublicHex(recoveryPrivHex);
    ordered_json request = {{"mt", "zk-recovery-set"}, {"rpub", rpub}, {"rwrapped", ZkWrap(key, rpub)}};
    Wipe(key);
    json answer;
    if (!ZkRequest(request, "zk-recovery-set", progress, answer, error)) return false;
    // Pinned after the server has accepted it, so a refused request leaves the earlier pin in
    // force. From then on ZkRotate wraps new data keys for this recovery key.
    ChangePin([&rpub](TZkPin& pin) { pin.rpub = rpub; });
    return true;
}

}  // namespace kvn
