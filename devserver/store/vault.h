#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kvn::dev {

// One technician PC known to the vault: approved ("ok", with the data key wrapped for it) or
// waiting for approval ("wait").
struct TVaultPc {
    std::string pub;  // device public key, 64 lowercase hex
    std::string user;
    std::string device;
    std::string state;
    std::string created, by, at;  // local time texts; by/at of the approval
    std::string wrapped;
};

// What one PC learns about the zero-knowledge state ("zk" message).
struct TZkStatus {
    std::string state;  // "off", "init", "on"; "none" means the server does not offer it
    std::string dev;    // this PC's standing: "ok", "wait" or empty
    std::string check;
    int32_t pending = 0;  // PCs waiting for approval
    std::string wrapped;  // this PC's wrapped data key when approved
};

// A credential text as it leaves the vault: the plain text while zero knowledge is off, the
// cipher text the PCs made while it is on.
struct TCredText {
    std::string text, changed, by;
    bool zk = false;
};

// The credential vault: per customer a text with its last change, a revision raised by every
// change, and the zero-knowledge state (approved and waiting PCs, the recovery key's public part
// and wrapped data key, the check value). While zero knowledge is off the texts are kept
// encrypted under a vault key of its own (a separate file, never the server's channel key); while
// it is on they are kept exactly as the PCs sent them and the vault key file is gone.
// Every change is all or nothing. Safe from any thread; the files are written outside the lock.
class TVault {
  public:
    TVault(std::string path, std::string keyPath);
    ~TVault();
    TVault(const TVault&) = delete;
    TVault& operator=(const TVault&) = delete;

    // Reads the vault (a missing file: empty, mode "off") and, unless zero knowledge is on, the
    // vault key (made when missing); again later, it replaces what was loaded. False with an
    // English error.
    bool Load(std::string& error);

    std::string Mode() const;
    // "off", "init" and "none" switch freely; "on" only comes from a set-up by a PC and is left
    // only by one (the texts are cipher texts then). English error.
    bool SetMode(const std::string& mode, std::string& error);

    // --- credentials (customer names as stored) ---
    TCredText Read(const std::string& customer) const;
    // German error. zk: the text is a PC's cipher text (must be while zero knowledge is on).
    bool Write(const std::string& customer, const std::string& text, bool zk, const std::string& by,
               const std::string& when, std::string& error);

    // --- PCs ---
    // Records an unknown PC of the user as waiting while zero knowledge is on; true when that
    // changed the vault. False in known: the key belongs to another account (then nothing is bound).
    // A renamed customer keeps its stored credentials (nothing happens when the new name has some).
    void Rename(const std::string& from, const std::string& to);
    bool Hello(const std::string& user, const std::string& pub, const std::string& device,
               const std::string& when, bool& known);
    TZkStatus Status(const std::string& user, const std::string& pub, bool admin) const;
    bool Approved(const std::string& user, const std::string& pub) const;

    // --- administrator requests: members as on the wire; German error, nothing changed on false.
    // customers: the customers the server holds (names as stored).
    nlohmann::json List() const;
    nlohmann::json All(const std::vector<std::string>& customers) const;
    bool Init(const nlohmann::json& request, const std::vector<std::string>& customers,
              const std::string& user, const std::string& callerPub, const std::string& device,
              const std::string& when, std::string& error);
    bool Rotate(const nlohmann::json& request, const std::vector<std::string>& customers, std::string& error);
    bool Off(const nlohmann::json& request, const std::vector<std::string>& customers, std::string& error);
    bool Approve(const std::string& pub, const std::string& wrapped, const std::string& by,
                 const std::string& when, std::string& error);
    bool Revoke(const std::string& pub, std::string& error);
    bool SetRecovery(const std::string& rpub, const std::string& rwrapped, std::string& error);

    // --- control interface ---
    // Stores a text or a PC's wrapped key exactly as given (for testing the PCs' checks).
    bool Overwrite(const std::string& customer, const std::string& stored, std::string& error);
    bool OverwriteWrapped(const std::string& pub, const std::string& wrapped, std::string& error);
    // The vault as kept in its file.
    nlohmann::json Stored() const;

  private:
    struct TEntry {
        std::string stored;  // "v1:"-sealed under the vault key, or the PCs' cipher text
        std::string changed, by;
    };
    using TEntries = std::vector<std::pair<std::string, TEntry>>;

    TEntry* FindLocked(const std::string& customer);
    const TEntry* FindLocked(const std::string& customer) const;
    TVaultPc* FindPcLocked(const std::string& pub);
    nlohmann::json DocLocked() const;
    // The names a bulk request must cover: the customers plus any stored text of another name.
    std::vector<std::string> NamesLocked(const std::vector<std::string>& customers) const;
    // Checks "rev" and that "items" name exactly these customers, each "data" passing check;
    // the data in the order of names.
    bool ItemsLocked(const nlohmann::json& request, const std::vector<std::string>& names,
                     bool (*check)(const std::string&), std::vector<std::string>& data,
                     std::string& error) const;
    // Saves what the last change left; the newest state wins when saves overlap.
    bool Save();

    const std::string path_, keyPath_;
    mutable std::mutex lock_;
    std::string mode_ = "off";
    int64_t rev_ = 0;
    TEntries entries_;
    std::vector<TVaultPc> pcs_;
    std::string rpub_, rwrapped_, check_;
    std::string vaultKey_;  // 64 hex while zero knowledge is off

    std::mutex fileLock_;   // the files only; never taken with lock_ held
    uint64_t version_ = 0;  // under lock_: raised by each change
    uint64_t saved_ = 0;    // under fileLock_: the version last written
};

}  // namespace kvn::dev
