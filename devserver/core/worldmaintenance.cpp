// Customer maintenance in the demo world: settings, renaming, app updates and moves. What the
// real app would do is played by the demo app once the customer is connected.
#include "devserver/core/world.h"
#include "devserver/store/asciitext.h"
#include "devserver/store/timetext.h"

namespace kvn::dev {

namespace {

// A demo app needs this long to fetch and install an update.
constexpr int64_t kAppUpdateSeconds = 2;

}  // namespace

// The caller must hold lock_ and save afterwards. On refusal c stays as it was and text gives the
// reason.
bool TWorld::RenameLocked(TCustomer& c, const std::string& newName, std::string& text) {
    if (newName.empty()) {
        text = "Der neue Name ist leer.";
        return false;
    }
    const TCustomer* other = FindCustomerLocked(newName);
    // A hit on c itself is no clash, so a customer can get a new spelling of its own name.
    if (other && other != &c) {
        text = "Einen Kunden " + newName + " gibt es schon.";
        return false;
    }
    // Built before the assignment below, which overwrites the old name quoted here.
    text = "Kunde " + c.def.name + " heißt jetzt " + newName + ".";
    c.def.name = newName;
    return true;
}

bool TWorld::ConfigureCustomer(const std::string& name, const std::string& newName, const std::string& url,
                               const std::string& cfgText, int64_t now, std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    TCustomer* c = FindCustomerLocked(name);
    if (c == nullptr) {
        text = "Den Kunden " + name + " gibt es nicht.";
        return false;
    }
    // The rename comes first because it can still refuse, and by then nothing else has changed. An
    // unchanged name skips it, so callers pass the current name to keep it.
    if (newName != c->def.name && !RenameLocked(*c, newName, text)) return false;
    // An empty url keeps a move that is already waiting, whereas MoveCustomers withdraws it.
    if (!url.empty()) c->move = url;
    if (!cfgText.empty()) {
        // Waits here until AppTakesOverLocked copies it to def.appcfg; a second call before that
        // replaces the first settings.
        c->pendingCfg = cfgText;
        c->cfgnote = "an die App gesendet " + ClockText(now);
    }
    text = "Einstellungen für " + c->def.name + " gespeichert.";
    // Runs after text is set, since a failed save is reported through it. The change stays in
    // memory and the result is still true.
    SaveOrSayLocked(text);
    return true;
}

bool TWorld::RenameCustomer(const std::string& name, const std::string& newName, std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    TCustomer* c = FindCustomerLocked(name);
    if (c == nullptr) {
        text = "Den Kunden " + name + " gibt es nicht.";
        return false;
    }
    if (!RenameLocked(*c, newName, text)) return false;
    SaveOrSayLocked(text);
    return true;
}

bool TWorld::UpdateCustomerApp(const std::string& name, int64_t now, std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    TCustomer* c = FindCustomerLocked(name);
    if (c == nullptr) {
        text = "Den Kunden " + name + " gibt es nicht.";
        return false;
    }
    if (c->def.applatest.empty()) {
        text = "Für " + c->def.name + " liegt kein passendes App-Paket auf dem Server.";
        return false;
    }
    c->updnote = "an die App gesendet";
    // With now = 100 the update falls due at 102, so AppTakesOverLocked leaves it alone at 101.
    // Asking again before then pushes the time back.
    c->updateAt = now + kAppUpdateSeconds;
    text = "App-Update für " + c->def.name + " an die App gesendet.";
    return true;
}

bool TWorld::MoveCustomers(const std::string& name, const std::string& url, std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    if (name.empty()) {
        for (TCustomer& c : customers_) c.move = url;
        text = url.empty() ? "Umzug aller Kunden zurückgenommen." : "Alle Kunden ziehen nach " + url + " um.";
        return true;
    }
    TCustomer* c = FindCustomerLocked(name);
    if (c == nullptr) {
        text = "Den Kunden " + name + " gibt es nicht.";
        return false;
    }
    c->move = url;
    text = url.empty() ? "Umzug von " + c->def.name + " zurückgenommen."
                       : "Kunde " + c->def.name + " zieht nach " + url + " um.";
    return true;
}

void TWorld::AppTakesOverLocked(TCustomer& c, int64_t now) {
    if (!c.pendingCfg.empty()) {
        c.def.appcfg = c.pendingCfg;
        c.pendingCfg.clear();
        c.cfgnote = "übernommen " + ClockText(now);
        SaveLocked();
    }
    // Zero means no update is waiting; it is set back below so that the next call does not repeat
    // the update.
    if (c.updateAt != 0 && now >= c.updateAt) {
        // The note needs the old appver, so it is put together before that is replaced.
        c.updnote =
            "aktualisiert von " + c.def.appver + " auf " + c.def.applatest + " (" + c.def.apptarget + ")";
        c.def.appver = c.def.applatest;
        c.updateAt = 0;
        SaveLocked();
    }
}

}  // namespace kvn::dev
