// The vault's memory of zero knowledge (zkpin.h): what pins it, what is announced, and writing
// the pin file without holding the lock.
#include "kvncryptb/hex.h"
#include "techclient/techvault.h"
#include "zeroknowledge/zkcipher.h"

namespace kvn {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

const char* const kDowngraded =
    "Zero Knowledge: Der Server meldet Zero Knowledge als ausgeschaltet, dieser PC hat es aber eingeschaltet "
    "gesehen und sendet deshalb keine Zugangsdaten unverschlüsselt.";
const char* const kCheckChanged =
    "Zero Knowledge: Der Schlüssel der Zugangsdaten auf dem Server ist ein anderer als zuletzt (neuer "
    "Prüfwert). Nach dem Entziehen einer Freigabe ist das normal; sonst bitte einen Administrator fragen.";
const char* const kRpubChanged =
    "Zero Knowledge: Der Wiederherstellungsschlüssel auf dem Server ist nicht mehr der, den dieser PC kennt. "
    "Ein neuer Schlüssel der Zugangsdaten geht von diesem PC aus weiter nur an den bekannten; war der neue "
    "gewollt, hier einen neuen Wiederherstellungsschlüssel erzeugen.";

}  // namespace

void TTechVault::UsePinFile(const std::string& path) {
    TZkPin read;
    const TZkPinRead result = ReadZkPin(path, read);
    std::vector<std::string> lines;
    if (result == TZkPinRead::Broken)
        lines.push_back("Zero-Knowledge-Markierung beschädigt, Zero Knowledge gilt als eingeschaltet: " +
                        path);
    bool changed;
    {
        std::lock_guard lock(lock_);
        pinPath_ = path;
        pin_ = std::move(read);
        ++pinVersion_;
        // The status of this login may have come before the file.
        changed = !zkState_.empty() && ComparePinLocked(lines);
    }
    Log(lines);
    if (changed) SavePin();
}

bool TTechVault::ZkPinnedOn() const {
    std::lock_guard lock(lock_);
    return pin_.on;
}

bool TTechVault::ZkDowngraded() const {
    std::lock_guard lock(lock_);
    return pin_.on && zkState_ != "on";
}

bool TTechVault::TakeZkAnnouncement(std::string& text) {
    std::lock_guard lock(lock_);
    if (announcements_.empty()) return false;
    text = std::move(announcements_.front());
    announcements_.erase(announcements_.begin());
    return true;
}

bool TTechVault::ComparePinLocked(std::vector<std::string>& lines) {
    if (zkState_ != "on") {
        if (pin_.on && !switchingOff_ && !downgradeAnnounced_) {
            downgradeAnnounced_ = true;
            AnnounceLocked(kDowngraded, lines);
        }
        return false;
    }
    downgradeAnnounced_ = false;
    if (pin_.on && !pin_.check.empty() && IsHex(zkCheck_, 32) && zkCheck_ != pin_.check &&
        zkCheck_ != ownCheck_ && zkCheck_ != announcedCheck_) {
        announcedCheck_ = zkCheck_;
        AnnounceLocked(kCheckChanged, lines);
    }
    // Pinned is only what this PC verified: a data key whose check value is the one just sent.
    const bool verified = !dataKey_.empty() && ConstTimeEqual(ZkCheckValue(dataKey_), zkCheck_);
    if (!verified || (pin_.on && pin_.check == zkCheck_)) return false;
    pin_.on = true;
    pin_.check = zkCheck_;
    ++pinVersion_;
    return true;
}

void TTechVault::AnnounceLocked(const std::string& german, std::vector<std::string>& lines) {
    lines.push_back(german);
    announcements_.push_back(german);
}

void TTechVault::ChangePin(const std::function<void(TZkPin&)>& change) {
    {
        std::lock_guard lock(lock_);
        change(pin_);
        ++pinVersion_;
    }
    SavePin();
}

// Writes outside the lock; should the pin change meanwhile (the reader thread), the newer one is
// written once more, so the file ends with the newest.
void TTechVault::SavePin() {
    for (;;) {
        std::string path;
        TZkPin pin;
        uint64_t version;
        {
            std::lock_guard lock(lock_);
            if (pinPath_.empty()) return;
            path = pinPath_;
            pin = pin_;
            version = pinVersion_;
        }
        if (!WriteZkPin(path, pin)) Log({"Zero-Knowledge-Markierung nicht geschrieben: " + path});
        std::lock_guard lock(lock_);
        if (pinVersion_ == version) return;
    }
}

void TTechVault::Log(const std::vector<std::string>& lines) const {
    if (log_)
        for (const std::string& line : lines) log_(line);
}

// A recovery key the server lists while zero knowledge is on and this PC remembers another one:
// announced once. A server's recovery key is never taken on its word; this PC remembers only the
// ones it set itself or proved with the recovery key.
void TTechVault::ComparePinnedRecovery(const std::string& state, const std::string& rpub) {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(lock_);
        if (!pin_.on || pin_.rpub.empty() || state != "on" || !IsHex(rpub, 32) || rpub == pin_.rpub ||
            rpub == announcedRpub_)
            return;
        announcedRpub_ = rpub;
        AnnounceLocked(kRpubChanged, lines);
    }
    Log(lines);
}

// Sends a set-up or rotation whose key this PC made; once the server took it, that key's check
// value and the recovery key are what this PC remembers.
bool TTechVault::SendNewKey(const ordered_json& request, const std::string& op, const std::string& check,
                            const std::string& rpub, const TProgressCallback& progress, std::string& error) {
    {
        std::lock_guard lock(lock_);
        ownCheck_ = check;  // the status it brings is no news
    }
    json answer;
    if (!ZkRequest(request, op, progress, answer, error)) return false;
    ChangePin([&](TZkPin& pin) { pin = {true, check, rpub}; });
    return true;
}

}  // namespace kvn
