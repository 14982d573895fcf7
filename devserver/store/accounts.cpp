/*
 * Keeps accounts and policy in memory and writes both to one JSON file after each change. A login
 * goes through CheckPassword and, if the account has a second factor, on to CheckCode; both share
 * the failure count and the lock time. Methods ending in Locked expect the caller to hold lock_.
 * Password hashing is slow and runs outside that lock, so state read before it is looked up again
 * afterwards.
 */
#include "devserver/store/accounts.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "devserver/store/asciitext.h"
#include "devserver/store/jsonfile.h"
#include "devserver/store/passwordhash.h"
#include "devserver/store/policyjson.h"
#include "devserver/store/totp.h"
#include "kvncryptb/dpapi.h"
#include "kvncryptb/hex.h"

namespace kvn::dev {

namespace {

constexpr size_t kMaxNameLength = 64;
const char* const kWrongLogin = "Benutzername oder Passwort falsch.";

// The account of that name in a list, const or not; nullptr when there is none.
template <typename TList>
auto FindIn(TList& accounts, const std::string& name) -> decltype(&accounts.front()) {
    // A linear search that returns a pointer into the list. It is valid only while lock_ is held
    // and the list is not changed.
    for (auto& a : accounts)
        if (SameAsciiNoCase(a.name, name)) return &a;
    return nullptr;
}

bool UsableName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength || name.front() == ' ' || name.back() == ' ')
        return false;
    // Refuses control characters. Bytes from 128 up pass, so UTF-8 names work; the unsigned
    // parameter keeps those bytes from comparing as negative.
    return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 32 || c == 127; });
}

nlohmann::json AccountToJson(const TAccount& a) {
    return {{"name", a.name},
            {"role", a.role},
            {"hash", a.hash},
            {"totp", a.totp},
            {"created", a.created},
            {"pwChanged", a.pwChanged},
            {"lastActive", a.lastActive},
            {"cred", a.cred},
            {"cfgedit", a.cfgedit},
            {"fails", a.fails},
            {"lockedUntil", a.lockedUntil},
            {"codeStep", a.codeStep}};
}

// A missing key takes its default, so a file without the newer fields still loads. A key of the
// wrong type throws, which Load catches.
bool AccountFromJson(const nlohmann::json& j, TAccount& a) {
    if (!j.is_object()) return false;
    a.name = j.value("name", "");
    a.role = j.value("role", "tech");
    a.hash = j.value("hash", "");
    a.totp = j.value("totp", "");
    a.created = j.value("created", int64_t{0});
    a.pwChanged = j.value("pwChanged", int64_t{0});
    a.lastActive = j.value("lastActive", int64_t{0});
    a.cred = j.value("cred", 0);
    a.cfgedit = j.value("cfgedit", 0);
    a.fails = j.value("fails", 0);
    a.lockedUntil = j.value("lockedUntil", int64_t{0});
    a.codeStep = j.value("codeStep", int64_t{0});
    // Rejects an entry whose name or role is unusable; a missing name becomes empty and fails
    // here, while a missing role becomes "tech" and passes.
    return UsableName(a.name) && (a.role == "admin" || a.role == "tech");
}

}  // namespace

TAccountStore::TAccountStore(std::string path, int pbkdf2Iterations)
    : path_(std::move(path)),
      iterations_(pbkdf2Iterations),
      dummyHash_(HashPassword("-", pbkdf2Iterations)),
      policy_(DevServerPolicyDefaults()) {}

bool TAccountStore::Load(std::string& error) {
    nlohmann::json doc;
    TJsonRead read = ReadJsonFile(path_, doc);
    // No file yet is a normal first start: the list stays empty and the default policy applies.
    if (read == TJsonRead::Missing) return true;
    if (read == TJsonRead::Broken || !doc.is_object()) {
        error = path_ + " is not a readable JSON object";
        return false;
    }
    // Collected aside, so one bad entry fails the whole load and leaves the accounts in memory
    // unchanged.
    std::vector<TAccount> loaded;
    try {
        for (const auto& item : doc.value("accounts", nlohmann::json::array())) {
            TAccount a;
            if (!AccountFromJson(item, a)) {
                error = path_ + ": an account without a usable name or role";
                return false;
            }
            loaded.push_back(std::move(a));
        }
    } catch (const nlohmann::json::exception& e) {
        error = path_ + ": " + e.what();
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    policy_ = PolicyFromJson(doc.value("policy", nlohmann::json::object()));
    accounts_ = std::move(loaded);
    return true;
}

bool TAccountStore::HasAccounts() const {
    std::lock_guard<std::mutex> guard(lock_);
    return !accounts_.empty();
}

TPolicy TAccountStore::Policy() const {
    std::lock_guard<std::mutex> guard(lock_);
    return policy_;
}

TLoginCheck TAccountStore::CheckPassword(const std::string& name, const std::string& password, int64_t now) {
    std::string hash;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The hash is copied because the pointer may not be used once the lock is released.
        if (TAccount* a = FindLocked(name)) hash = a->hash;
    }
    // The slow hash runs outside the lock, for unknown names against a dummy.
    bool passwordOk = VerifyPassword(password, hash.empty() ? dummyHash_ : hash) && !hash.empty();

    std::lock_guard<std::mutex> guard(lock_);
    // Searched again, since the account may have been deleted or moved in the list while the hash
    // was computed.
    TAccount* a = FindLocked(name);
    if (a == nullptr) return {TLoginStep::Refused, {}, kWrongLogin};
    // Tested before the password result, so a locked account gives the same answer for a right and
    // a wrong password, and tries during a lock are not counted.
    if (a->Locked(now)) return {TLoginStep::Refused, a->name, LockReasonLocked(*a, now)};
    if (!passwordOk) {
        CountFailureLocked(*a, now);
        // The failure just counted may have set the lock, in which case the caller gets the
        // waiting time at once.
        return {TLoginStep::Refused, a->name, a->Locked(now) ? LockReasonLocked(*a, now) : kWrongLogin};
    }
    // The failure count is not reset yet. Wrong codes therefore add to it, and entering the right
    // password again does not clear them.
    if (!a->totp.empty()) return {TLoginStep::NeedCode, a->name, {}};
    a->fails = 0;
    SaveLocked();
    return {TLoginStep::Ok, a->name, {}};
}

// Checks only the code, so it relies on the caller having received NeedCode from CheckPassword for
// this name.
TLoginCheck TAccountStore::CheckCode(const std::string& name, const std::string& code, int64_t now) {
    std::lock_guard<std::mutex> guard(lock_);
    TAccount* a = FindLocked(name);
    if (a == nullptr) return {TLoginStep::Refused, {}, kWrongLogin};
    if (a->Locked(now)) return {TLoginStep::Refused, a->name, LockReasonLocked(*a, now)};
    std::string secret = DpapiUnprotect(a->totp);
    if (secret.empty())
        return {TLoginStep::Refused, a->name,
                "Der zweite Faktor dieses Kontos ist auf dem Server nicht lesbar."};
    int64_t step = -1;
    // A step must be newer than the last accepted one, so each code works once: after step 100 is
    // accepted, the same code is refused even while it is still current.
    bool ok = TotpMatches(secret, code, now, &step) && step > a->codeStep;
    Wipe(secret);
    if (!ok) {
        CountFailureLocked(*a, now);
        if (a->Locked(now)) return {TLoginStep::Refused, a->name, LockReasonLocked(*a, now)};
        // WrongCode, unlike Refused, means that the account is not locked and another code may be
        // tried.
        return {TLoginStep::WrongCode, a->name, {}};
    }
    a->fails = 0;
    // Saved together with the reset count, so a used code stays refused after a restart.
    a->codeStep = step;
    SaveLocked();
    return {TLoginStep::Ok, a->name, {}};
}

bool TAccountStore::Create(const std::string& name, const std::string& password, const std::string& role,
                           bool secondFactor, int64_t now, std::string& secret, std::string& error) {
    return Insert(name, password, role, secondFactor, true, now, secret, error);
}

// Shared by Create and SetUser. All checks and the slow hash come before the lock; only the
// duplicate test, the insertion and the save run under it. On success with a second factor, secret
// holds the plain value for the caller, while the account keeps just the protected form. Each
// failure after the secret is made wipes it.
bool TAccountStore::Insert(const std::string& name, const std::string& password, const std::string& role,
                           bool secondFactor, bool policyChecked, int64_t now, std::string& secret,
                           std::string& error) {
    secret.clear();
    if (!UsableName(name)) {
        error = "Bitte einen Benutzernamen ohne Steuerzeichen und mit höchstens 64 Zeichen angeben.";
        return false;
    }
    if (role != "admin" && role != "tech") {
        error = "Unbekannte Rolle.";
        return false;
    }
    if (password.empty()) {
        error = "Bitte ein Passwort angeben.";
        return false;
    }
    // The problem text is worked out in either case but counts only when policyChecked is set.
    if (std::string problem = PasswordProblem(Policy(), password); policyChecked && !problem.empty()) {
        error = problem;
        return false;
    }
    TAccount account;
    account.name = name;
    account.role = role;
    account.hash = HashPassword(password, iterations_);
    account.created = account.pwChanged = now;
    if (secondFactor) {
        secret = NewTotpSecret();
        account.totp = DpapiProtect(secret);
        if (account.totp.empty()) {
            Wipe(secret);
            error = "Der zweite Faktor lässt sich auf dem Server nicht sicher ablegen.";
            return false;
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Tested under the same lock as the insertion, so two calls with one name cannot both succeed.
    if (FindLocked(name) != nullptr) {
        Wipe(secret);
        error = "Das Konto " + name + " gibt es schon.";
        return false;
    }
    accounts_.push_back(std::move(account));
    if (!SaveLocked()) {
        // The lock is still held, so the last element is the one just added.
        accounts_.pop_back();
        Wipe(secret);
        error = "Die Kontodaten lassen sich nicht speichern.";
        return false;
    }
    return true;
}

std::optional<TAccount> TAccountStore::Find(const std::string& name) const {
    // Hands out a copy, which stays valid after the lock is released.
    std::lock_guard<std::mutex> guard(lock_);
    if (const TAccount* a = FindIn(accounts_, name)) return *a;
    return std::nullopt;
}

std::vector<TAccount> TAccountStore::All() const {
    std::lock_guard<std::mutex> guard(lock_);
    return accounts_;
}

void TAccountStore::MarkActive(const std::string& name, int64_t now) {
    std::lock_guard<std::mutex> guard(lock_);
    // An account deleted in the meantime is ignored.
    if (TAccount* a = FindLocked(name)) {
        a->lastActive = now;
        SaveLocked();
    }
}

TAccount* TAccountStore::FindLocked(const std::string& name) {
    return FindIn(accounts_, name);
}

void TAccountStore::CountFailureLocked(TAccount& account, int64_t now) {
    ++account.fails;
    // With lockTries 5 and lockMinutes 15, the fifth failure sets lockedUntil to now + 900 seconds
    // and the count back to 0, so five new tries follow the lock. A lockTries of 0 turns locking
    // off.
    if (policy_.lockTries > 0 && account.fails >= policy_.lockTries) {
        account.lockedUntil = now + int64_t{policy_.lockMinutes} * 60;
        account.fails = 0;
    }
    // Saved for every failure, so a restart does not give the tries back.
    SaveLocked();
}

std::string TAccountStore::LockReasonLocked(const TAccount& account, int64_t now) const {
    // Rounds up to whole minutes: 61 seconds left give (61 + 59) / 60 = 2, and 60 seconds give 1.
    // The minimum of 1 avoids telling the user to wait 0 minutes.
    int64_t minutes = std::max<int64_t>(1, (account.lockedUntil - now + 59) / 60);
    return "Das Konto ist nach zu vielen Fehlversuchen gesperrt. Bitte in " + std::to_string(minutes) +
           " Minuten erneut versuchen.";
}

// Writes the whole store each time. The caller must hold lock_, and on false it decides whether to
// undo its change in memory.
bool TAccountStore::SaveLocked() const {
    nlohmann::json list = nlohmann::json::array();
    for (const TAccount& a : accounts_) list.push_back(AccountToJson(a));
    return WriteJsonFile(path_, {{"policy", PolicyToJson(policy_)}, {"accounts", list}});
}

}  // namespace kvn::dev
