#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kvnupdate/policy.h"

namespace kvn::dev {

// One technician account as stored. Times are seconds since 1970; 0 means never.
struct TAccount {
    std::string name;
    std::string role;  // "admin" or "tech"
    std::string hash;  // salted PBKDF2 (passwordhash.h)
    std::string totp;  // second-factor secret protected for the server's user account; empty: none
    int64_t created = 0;
    int64_t pwChanged = 0;
    int64_t lastActive = 0;
    int32_t cred = 0;     // right on the credential vault
    int32_t cfgedit = 0;  // right to edit app settings
    int32_t fails = 0;    // failed logins since the last success or lock
    int64_t lockedUntil = 0;
    int64_t codeStep = 0;  // time step of the last second-factor code taken: no code counts twice

    bool Locked(int64_t now) const { return lockedUntil > now; }
};

enum class TLoginStep { Ok, NeedCode, WrongCode, Refused };

struct TLoginCheck {
    TLoginStep step = TLoginStep::Refused;
    std::string name;    // the account's stored spelling; empty when there is no such account
    std::string reason;  // German, for Refused
};

// The accounts and the login policy, kept in one JSON file of the data folder. Names compare
// without regard to ASCII case. Failed passwords and codes count towards the lock-out of the
// policy. All operations are safe from any thread.
class TAccountStore {
  public:
    TAccountStore(std::string path, int pbkdf2Iterations);

    // Reads the file; a missing one means no accounts and the default policy. False with an
    // English error when it exists but cannot be used.
    bool Load(std::string& error);

    bool HasAccounts() const;
    TPolicy Policy() const;

    // Name and password; Ok, NeedCode (the account has a second factor) or Refused.
    TLoginCheck CheckPassword(const std::string& name, const std::string& password, int64_t now);
    // The second-factor code of an account whose password was accepted: Ok, WrongCode or Refused
    // (the account got locked meanwhile or its secret cannot be read).
    TLoginCheck CheckCode(const std::string& name, const std::string& code, int64_t now);

    // A new account; with a second factor its Base32 secret is returned in secret. False with the
    // German reason when the name is taken or unusable, the password breaks the policy or the
    // file cannot be written.
    bool Create(const std::string& name, const std::string& password, const std::string& role,
                bool secondFactor, int64_t now, std::string& secret, std::string& error);

    std::optional<TAccount> Find(const std::string& name) const;
    std::vector<TAccount> All() const;

    // Records activity (login) of an account.
    void MarkActive(const std::string& name, int64_t now);

    // --- administration (accountadmin.cpp); each gives a German refusal in error ---
    // Creates the account, or gives an existing one a new password and role. The password must
    // not be empty; one that breaks the policy is taken, and its owner must change it at the next
    // login. The last administrator keeps the role.
    bool SetUser(const std::string& name, const std::string& password, const std::string& role, int64_t now,
                 bool& created, std::string& error);
    // Neither the acting account itself nor the last administrator can be deleted.
    bool Delete(const std::string& name, const std::string& actor, std::string& error);
    // right 0..2; cfgedit < 0 keeps the app-settings right.
    bool SetRights(const std::string& name, int32_t right, int32_t cfgedit, std::string& error);
    bool ResetSecondFactor(const std::string& name, std::string& error);
    bool Unlock(const std::string& name, std::string& error);
    void SetPolicy(TPolicy policy);
    // The own password: the old one checked, the new one must meet the policy and differ from it.
    bool ChangePassword(const std::string& name, const std::string& oldPassword,
                        const std::string& newPassword, int64_t now, std::string& error);
    bool PasswordMatches(const std::string& name, const std::string& password) const;
    // Stores a second factor once a code of its secret (Base32) was given; a code of a time step
    // already used for this account does not count.
    bool ConfirmSecondFactor(const std::string& name, const std::string& secret, const std::string& code,
                             int64_t now, std::string& error);
    // The own factor removed, password checked; refused while the policy requires one.
    bool RemoveSecondFactor(const std::string& name, const std::string& password, std::string& error);

  private:
    // Create, with the policy checked or not.
    bool Insert(const std::string& name, const std::string& password, const std::string& role,
                bool secondFactor, bool policyChecked, int64_t now, std::string& secret, std::string& error);
    TAccount* FindLocked(const std::string& name);
    // Counts one failure and locks the account when the policy says so.
    void CountFailureLocked(TAccount& account, int64_t now);
    std::string LockReasonLocked(const TAccount& account, int64_t now) const;
    // True when the account is the only administrator.
    bool LastAdminLocked(const TAccount& account) const;
    // Runs change on the named account and saves; false with a German error when there is no
    // such account, change refuses (it sets error) or the file cannot be written.
    template <typename TChange>
    bool ChangeAccount(const std::string& name, std::string& error, TChange change);
    bool SaveLocked() const;

    const std::string path_;
    const int iterations_;
    const std::string dummyHash_;  // checked for unknown names, so they take as long as known ones
    mutable std::mutex lock_;
    TPolicy policy_;
    std::vector<TAccount> accounts_;
};

}  // namespace kvn::dev
