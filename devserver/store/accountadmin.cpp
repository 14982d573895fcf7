// Changes to accounts and the policy: what administrators do to accounts, and what each account
// does to its own password and second factor.
#include <algorithm>

#include "devserver/store/accounts.h"
#include "devserver/store/asciitext.h"
#include "devserver/store/passwordhash.h"
#include "devserver/store/policyjson.h"
#include "devserver/store/totp.h"
#include "kvncryptb/dpapi.h"
#include "kvncryptb/hex.h"

namespace kvn::dev {

// Finds the account, applies change and saves, all under one lock. The callback runs with lock_
// held, so it must not call Find, Policy or anything else that locks. When it refuses, it sets
// error itself and must leave the account as it was, because the copy is put back only after a
// failed save.
template <typename TChange>
bool TAccountStore::ChangeAccount(const std::string& name, std::string& error, TChange change) {
    std::lock_guard<std::mutex> guard(lock_);
    TAccount* a = FindLocked(name);
    if (a == nullptr) {
        error = "Das Konto " + name + " gibt es nicht.";
        return false;
    }
    const TAccount before = *a;
    if (!change(*a)) return false;
    if (!SaveLocked()) {
        *a = before;
        error = "Die Kontodaten lassen sich nicht speichern.";
        return false;
    }
    return true;
}

// Needs lock_ held. With two administrators the count is 2 and either may go; with one left it is
// 1 and that account is protected.
bool TAccountStore::LastAdminLocked(const TAccount& account) const {
    return account.role == "admin" && std::count_if(accounts_.begin(), accounts_.end(),
                                                    [](const TAccount& a) { return a.role == "admin"; }) == 1;
}

bool TAccountStore::SetUser(const std::string& name, const std::string& password, const std::string& role,
                            int64_t now, bool& created, std::string& error) {
    // Find releases the lock again, so this is only a first look. Insert and ChangeAccount search
    // once more under their own lock and report an error if the account has appeared or vanished
    // since. The flag names the path taken, so it is also true when Insert then fails.
    created = !Find(name).has_value();
    if (created) {
        std::string secret;
        // No second factor and no policy check on this path; secret only fills the parameter and
        // stays empty.
        return Insert(name, password, role, false, false, now, secret, error);
    }
    if (password.empty() || (role != "admin" && role != "tech")) {
        error = password.empty() ? "Bitte ein Passwort angeben." : "Unbekannte Rolle.";
        return false;
    }
    const std::string hash = HashPassword(password, iterations_);  // slow: outside the lock
    return ChangeAccount(name, error, [&](TAccount& a) {
        // The test runs under the same lock as the change, so two demotions at once cannot remove
        // both remaining administrators.
        if (role != "admin" && LastAdminLocked(a)) {
            error = "Der letzte Administrator bleibt Administrator.";
            return false;
        }
        a.hash = hash;
        a.role = role;
        a.pwChanged = now;
        // Only the failure count restarts; lockedUntil is not touched, so a running lock lasts
        // until it expires or Unlock clears it.
        a.fails = 0;
        return true;
    });
}

bool TAccountStore::Delete(const std::string& name, const std::string& actor, std::string& error) {
    // Compared without regard to ASCII case, as names are everywhere in the store, so other
    // capitals do not get round the rule.
    if (SameAsciiNoCase(name, actor)) {
        error = "Das eigene Konto lässt sich nicht löschen.";
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find_if(accounts_.begin(), accounts_.end(),
                           [&](const TAccount& a) { return SameAsciiNoCase(a.name, name); });
    if (it == accounts_.end()) {
        error = "Das Konto " + name + " gibt es nicht.";
        return false;
    }
    if (LastAdminLocked(*it)) {
        error = "Der letzte Administrator lässt sich nicht löschen.";
        return false;
    }
    // Copied before erase, which invalidates the iterator.
    const TAccount removed = *it;
    const auto at = accounts_.erase(it);
    if (!SaveLocked()) {
        // The iterator from erase points at the follower, so inserting there restores the order:
        // with A, B, C and B removed, it points at C and B goes back between them.
        accounts_.insert(at, removed);
        error = "Die Kontodaten lassen sich nicht speichern.";
        return false;
    }
    return true;
}

bool TAccountStore::SetRights(const std::string& name, int32_t right, int32_t cfgedit, std::string& error) {
    if (right < 0 || right > 2) {
        error = "Unbekanntes Recht auf Zugangsdaten.";
        return false;
    }
    return ChangeAccount(name, error, [&](TAccount& a) {
        a.cred = right;
        // A negative cfgedit leaves the stored value alone; any positive value is stored as 1.
        if (cfgedit >= 0) a.cfgedit = cfgedit != 0 ? 1 : 0;
        return true;
    });
}

bool TAccountStore::ResetSecondFactor(const std::string& name, std::string& error) {
    return ChangeAccount(name, error, [](TAccount& a) {
        // An empty totp means that no second factor is set up. codeStep is kept, so code steps
        // already used stay refused after a new setup.
        a.totp.clear();
        return true;
    });
}

bool TAccountStore::Unlock(const std::string& name, std::string& error) {
    return ChangeAccount(name, error, [](TAccount& a) {
        a.lockedUntil = 0;
        a.fails = 0;
        return true;
    });
}

void TAccountStore::SetPolicy(TPolicy policy) {
    // Works on the by-value copy before the lock is taken, so other threads only see the
    // normalized policy.
    NormalizePolicy(policy);
    std::lock_guard<std::mutex> guard(lock_);
    policy_ = policy;
    SaveLocked();
}

bool TAccountStore::PasswordMatches(const std::string& name, const std::string& password) const {
    // Find returns a copy, so the slow verification runs without the lock. An unknown name gives
    // false.
    std::optional<TAccount> a = Find(name);
    return a && VerifyPassword(password, a->hash);
}

bool TAccountStore::ChangePassword(const std::string& name, const std::string& oldPassword,
                                   const std::string& newPassword, int64_t now, std::string& error) {
    if (!PasswordMatches(name, oldPassword)) {
        error = "Das bisherige Passwort stimmt nicht.";
        return false;
    }
    // The old password has just been verified, so comparing the two texts is enough and no second
    // hash is needed.
    if (newPassword == oldPassword) {
        error = "Das neue Passwort muss sich vom bisherigen unterscheiden.";
        return false;
    }
    // An empty text from PasswordProblem means the password is acceptable.
    if (std::string problem = PasswordProblem(Policy(), newPassword); !problem.empty()) {
        error = problem;
        return false;
    }
    // Hashed before ChangeAccount takes the lock, so logins of others do not wait for it.
    const std::string hash = HashPassword(newPassword, iterations_);
    return ChangeAccount(name, error, [&](TAccount& a) {
        a.hash = hash;
        a.pwChanged = now;
        return true;
    });
}

bool TAccountStore::ConfirmSecondFactor(const std::string& name, const std::string& secret,
                                        const std::string& code, int64_t now, std::string& error) {
    // Protected first, so nothing changes when the secret cannot be stored.
    std::string protectedSecret = DpapiProtect(secret);
    if (protectedSecret.empty()) {
        error = "Der zweite Faktor lässt sich auf dem Server nicht sicher ablegen.";
        return false;
    }
    return ChangeAccount(name, error, [&](TAccount& a) {
        int64_t step = -1;
        // The code must match and its time step must be newer than the last one used. Confirming
        // at step 100 stores 100, so CheckCode then accepts 101 at the earliest and the setup code
        // cannot be used again for a login.
        if (!TotpMatches(secret, code, now, &step) || step <= a.codeStep) {
            error = "Der Code stimmt nicht. Bitte den aktuellen Code aus der App eingeben.";
            return false;
        }
        a.totp = protectedSecret;
        a.codeStep = step;
        return true;
    });
}

bool TAccountStore::RemoveSecondFactor(const std::string& name, const std::string& password,
                                       std::string& error) {
    if (!PasswordMatches(name, password)) {
        error = "Das Passwort stimmt nicht.";
        return false;
    }
    // Copied beforehand because Policy takes lock_, which the callback below already runs under;
    // calling it there would deadlock.
    const TPolicy policy = Policy();
    return ChangeAccount(name, error, [&](TAccount& a) {
        // The role is read from the account under the lock, so a role changed since the password
        // check counts.
        if (SecondFactorRequired(policy, a.role)) {
            error = "Die Richtlinie verlangt einen zweiten Faktor; er bleibt eingerichtet.";
            return false;
        }
        a.totp.clear();
        return true;
    });
}

}  // namespace kvn::dev
