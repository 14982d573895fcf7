/*
 * Keeps the simulated customers, their connections and the pending pairing requests in memory and
 * writes their definitions to a JSON file. Public methods that touch this state take lock_ and
 * then use helpers ending in Locked, which expect it to be held; calling a public method from
 * inside would lock the same mutex twice. A tid of 0 marks a customer without a connection.
 * Methods that end a connection only clear its tid and hand the old one back in closedTid, leaving
 * the caller to act on it. StateParts turns everything into the JSON rows of a state message.
 */
#include "devserver/core/world.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "devserver/store/asciitext.h"
#include "devserver/store/jsonfile.h"
#include "devserver/store/randomdigits.h"
#include "devserver/store/timetext.h"

namespace kvn::dev {

namespace {

// Lifetime of a dial-in code; StateParts draws a new one when it is over.
constexpr int64_t kOtpSeconds = 300;

// A host-name piece made from a customer name: ASCII letters and digits, the rest as "-".
std::string Slug(const std::string& name) {
    // Works on bytes, so the two UTF-8 bytes of an umlaut become a single "-", as does any run of
    // other characters. "Müller & Co." gives "m-ller-co": the dash for the final dot is removed
    // again. A name without ASCII letters or digits gives "kunde".
    std::string slug;
    for (unsigned char c : name) {
        if (std::isalnum(c) && c < 128)
            slug.push_back(static_cast<char>(std::tolower(c)));
        else if (!slug.empty() && slug.back() != '-')
            slug.push_back('-');
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug.empty() ? "kunde" : slug;
}

}  // namespace

bool TWorld::Load(const TScenario& scenario, int64_t now, std::string& error) {
    std::lock_guard<std::mutex> guard(lock_);
    // Service numbers start again at 1, but nextTid_ runs on, so a tid from before the load is not
    // given to a new connection here.
    customers_.clear();
    pairs_.clear();
    nextServiceId_ = 1;
    for (const TScenarioCustomer& c : scenario.customers) {
        // When the numbers run out, the customers added so far stay and the earlier contents are
        // already gone.
        if (!AddCustomerLocked(c, now, c.connected ? nextTid_++ : 0)) {
            error = "the scenario has more targets and proxies than service numbers (65535)";
            return false;
        }
    }
    for (const TScenarioPair& p : scenario.pairs) {
        TPair pair{nextTid_++, p, now};
        // Worked out from the customers now present, whatever the scenario says, which is why the
        // customers are loaded first.
        pair.def.replaces = FindCustomerLocked(p.customer) != nullptr;
        pairs_.push_back(std::move(pair));
    }
    return true;
}

// Missing and broken files both return false; only the broken one sets error. A caller that passes
// in an empty error can tell the two apart. No lock is taken, since only path_ and the caller's
// objects are used.
bool TWorld::ReadSaved(TScenario& scenario, std::string& error) const {
    nlohmann::json doc;
    switch (ReadJsonFile(path_, doc)) {
        case TJsonRead::Missing:
            return false;
        case TJsonRead::Broken:
            error = path_ + " is not readable JSON";
            return false;
        case TJsonRead::Ok:
            break;
    }
    if (!ParseScenario(doc, scenario, error)) {
        error = path_ + ": " + error;
        return false;
    }
    return true;
}

bool TWorld::Save() const {
    std::lock_guard<std::mutex> guard(lock_);
    return SaveLocked();
}

bool TWorld::DisconnectTunnel(int32_t tid, std::string& text, int32_t& closedTid, std::string& customer) {
    std::lock_guard<std::mutex> guard(lock_);
    closedTid = 0;
    for (TCustomer& c : customers_) {
        // Customers without a connection have tid 0, so a request for 0 would otherwise match the
        // first of them.
        if (tid == 0 || c.tid != tid) continue;
        closedTid = c.tid;
        // The customer itself stays in the list; only its connection ends.
        c.tid = 0;
        customer = c.def.name;
        text = "Verbindung zu " + c.def.name + " getrennt.";
        return true;
    }
    text = "Diese Verbindung besteht nicht mehr.";
    return false;
}

bool TWorld::ApprovePair(int32_t tid, int64_t now, std::string& text, int32_t& closedTid,
                         TScenarioPair& approved) {
    std::lock_guard<std::mutex> guard(lock_);
    closedTid = 0;
    auto pair = FindPairLocked(tid);
    if (pair == pairs_.end()) {
        text = "Diese Kopplungsanfrage gibt es nicht mehr.";
        return false;
    }
    // A copy, because the pair is erased below while its data is still needed for the result and
    // the text.
    const TScenarioPair def = pair->def;
    if (TCustomer* existing = FindCustomerLocked(def.customer)) {
        // The new app takes the customer over, with its targets; its connection is the pairing's.
        closedTid = existing->tid;
        // The customer keeps its cid, targets and service numbers. closedTid is its previous
        // connection, or 0 if it had none, and the pairing's tid takes over.
        existing->def.peer = def.peer;
        // A pairing without a number leaves the known one in place.
        if (!def.number.empty()) existing->def.number = def.number;
        existing->tid = tid;
        existing->since = existing->updated = now;
    } else {
        // The prefix decides the kind of customer: a code starting with "SN:" gives mode "devices"
        // without a proxy, any other gives "perm" with one.
        bool devices = def.code.starts_with("SN:");
        TScenarioCustomer c;
        // Counts on until the number is free, since loaded customers may already use some. With
        // nextCid_ at 7 and K-00007 taken, the new customer becomes K-00008.
        do {
            char cid[16];
            std::snprintf(cid, sizeof cid, "K-%05d", nextCid_++);
            c.cid = cid;
        } while (std::any_of(customers_.begin(), customers_.end(),
                             [&](const TCustomer& x) { return x.def.cid == c.cid; }));
        c.name = def.customer;
        c.mode = devices ? "devices" : "perm";
        c.number = def.number;
        c.peer = def.peer;
        c.proxy = !devices;
        // A new customer starts with one made-up target; "Müller & Co." gets pbx.m-ller-co.demo on
        // port 80.
        c.targets.push_back({"PBX", "pbx." + Slug(def.customer) + ".demo", 80});
        // On failure the pair has not been erased yet, so the request stays pending and closedTid
        // stays 0.
        if (!AddCustomerLocked(std::move(c), now, tid)) {
            text = "Für diesen Kunden ist keine Dienstnummer mehr frei.";
            return false;
        }
    }
    pairs_.erase(FindPairLocked(tid));
    approved = def;
    text = "Kopplung mit " + def.customer + " freigegeben.";
    // A failed save does not undo the approval; it only adds a sentence to the text, and the
    // result is still true.
    SaveOrSayLocked(text);
    return true;
}

bool TWorld::DenyPair(int32_t tid, std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    auto pair = FindPairLocked(tid);
    if (pair == pairs_.end()) {
        text = "Diese Kopplungsanfrage gibt es nicht mehr.";
        return false;
    }
    // Built before the erase, which destroys the pair it reads from.
    text = "Kopplung mit " + pair->def.customer + " abgelehnt.";
    pairs_.erase(pair);
    SaveOrSayLocked(text);
    return true;
}

bool TWorld::DeleteCustomer(const std::string& name, std::string& text, int32_t& closedTid) {
    std::lock_guard<std::mutex> guard(lock_);
    closedTid = 0;
    auto it = std::find_if(customers_.begin(), customers_.end(),
                           [&](const TCustomer& c) { return SameAsciiNoCase(c.def.name, name); });
    if (it == customers_.end()) {
        text = "Den Kunden " + name + " gibt es nicht.";
        return false;
    }
    // The tid and the stored name are read before the erase makes the iterator invalid. The
    // customer's service numbers are not handed out again until the next Load.
    closedTid = it->tid;
    text = "Kunde " + it->def.name + " gelöscht.";
    customers_.erase(it);
    SaveOrSayLocked(text);
    return true;
}

std::vector<std::string> TWorld::CustomerNames() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> names;
    for (const TCustomer& c : customers_) names.push_back(c.def.name);
    return names;
}

// Ignores ASCII case and returns the stored spelling, which callers should go on with. On false
// both outputs are left untouched.
bool TWorld::FindCustomer(const std::string& name, std::string& storedName, std::string& cid) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const TCustomer& c : customers_)
        if (SameAsciiNoCase(c.def.name, name)) {
            storedName = c.def.name;
            cid = c.def.cid;
            return true;
        }
    return false;
}

int32_t TWorld::AddPair(const TScenarioPair& def, int64_t now) {
    std::lock_guard<std::mutex> guard(lock_);
    // The tid given out here identifies the request and becomes the customer's connection if
    // ApprovePair accepts it.
    TPair pair{nextTid_++, def, now};
    pair.def.replaces = FindCustomerLocked(def.customer) != nullptr;
    pairs_.push_back(pair);
    SaveLocked();
    return pair.tid;
}

bool TWorld::SetConnected(const std::string& name, bool connected, int64_t now, std::string& text,
                          int32_t& closedTid) {
    std::lock_guard<std::mutex> guard(lock_);
    closedTid = 0;
    TCustomer* c = FindCustomerLocked(name);
    if (c == nullptr) {
        text = "no customer named " + name;
        return false;
    }
    // Asking for the state the customer already has changes nothing and still succeeds. A
    // reconnect gets a new tid, so the old one no longer finds it. closedTid is set only when a
    // connection really ended.
    if (connected && c->tid == 0) {
        c->tid = nextTid_++;
        c->since = c->updated = now;
    } else if (!connected && c->tid != 0) {
        closedTid = c->tid;
        c->tid = 0;
        c->updated = now;
    }
    text = c->def.name + (connected ? " connected" : " disconnected");
    return true;
}

bool TWorld::FindOpenService(uint16_t id, int32_t& tid, std::string& customer) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const TCustomer& c : customers_) {
        // Services of customers without a connection are not reachable. 0 is never a service
        // number, as NextServiceIdLocked uses it for "none left".
        if (c.tid == 0 || id == 0) continue;
        bool match = c.proxyId == id || std::any_of(c.targets.begin(), c.targets.end(),
                                                    [id](const TTarget& t) { return t.id == id; });
        if (match) {
            tid = c.tid;
            customer = c.def.name;
            return true;
        }
    }
    return false;
}

bool TWorld::DescribeService(uint16_t id, TServiceInfo& info) const {
    std::lock_guard<std::mutex> guard(lock_);
    // Unlike FindOpenService this also finds services of customers who are not connected.
    for (const TCustomer& c : customers_) {
        if (id != 0 && c.proxyId == id) {
            info.proxy = true;
            info.customer = c.def.name;
            // Maps host names to service numbers; if two targets share a host, the later one's
            // number stays.
            for (const TTarget& t : c.targets) info.hosts[t.def.host] = t.id;
            return true;
        }
        for (const TTarget& t : c.targets) {
            if (t.id != id) continue;
            info.proxy = false;
            info.customer = c.def.name;
            info.target = t.def.name;
            info.counters = t.counters;
            return true;
        }
    }
    return false;
}

// Not a plain read: it may renew dial-in codes and calls AppTakesOverLocked for connected
// customers, so it changes the world it reports.
TWorld::TStateParts TWorld::StateParts(int64_t now) {
    std::lock_guard<std::mutex> guard(lock_);
    TStateParts parts;
    for (TCustomer& c : customers_) {
        // Runs before anything of the customer is copied, so the rows below show its effect.
        if (c.tid != 0) AppTakesOverLocked(c, now);
        const TScenarioCustomer& d = c.def;
        // Codes are renewed only when a state is asked for. One drawn at 1000 is valid until 1300:
        // at 1299 "otpLeft" is 1, and at 1300 a new code is drawn with 300 seconds left.
        if (d.mode == "dialin" && (c.otp.empty() || now >= c.otpUntil)) {
            c.otp = RandomDigits(6);
            c.otpUntil = now + kOtpSeconds;
        }
        bool dialin = d.mode == "dialin";
        parts.customers.push_back({{"cid", d.cid},
                                   {"name", d.name},
                                   {"number", d.number},
                                   {"mode", d.mode},
                                   {"peer", d.peer},
                                   {"updated", LocalTimeText(c.updated)},
                                   {"otp", dialin ? c.otp : ""},
                                   {"pbx", d.pbx},
                                   {"move", c.move},
                                   {"url", d.url},
                                   {"appver", d.appver},
                                   {"appinfo", d.appinfo},
                                   {"updnote", c.updnote},
                                   {"applatest", d.applatest},
                                   {"apptarget", d.apptarget},
                                   {"appcfg", d.appcfg},
                                   {"cfgnote", c.cfgnote},
                                   {"cfgpending", !c.pendingCfg.empty()},
                                   {"otpLeft", dialin ? c.otpUntil - now : 0},
                                   {"callerCheck", d.callerCheck},
                                   {"connected", c.tid != 0}});
        if (c.tid == 0) continue;
        // Counts customers, not rows: one with three targets adds 1 here and three rows below.
        ++parts.connected;
        nlohmann::json row = {{"tid", c.tid},       {"customer", d.name}, {"peer", d.peer},
                              {"secure", d.secure}, {"mode", d.mode},     {"since", LocalTimeText(c.since)},
                              {"pbx", d.pbx},       {"appver", d.appver}, {"has", false}};
        // A connected customer without targets still gets one row, with "has" false, so that its
        // connection shows up.
        if (c.targets.empty()) parts.rows.push_back(row);
        for (const TTarget& t : c.targets) {
            // Each target starts from a copy of the shared fields. "pport" is the customer's proxy
            // number and so the same in all its rows, while "lport" is the target's own.
            nlohmann::json r = row;
            r.update({{"has", true},
                      {"tname", t.def.name},
                      {"rhost", t.def.host},
                      {"rport", t.def.port},
                      {"pport", c.proxyId},
                      {"lport", t.id},
                      {"open", t.counters->open.load()},
                      {"total", t.counters->total.load()},
                      {"bin", t.counters->bin.load()},
                      {"bout", t.counters->bout.load()}});
            parts.rows.push_back(std::move(r));
        }
    }
    for (const TPair& p : pairs_)
        parts.pairs.push_back({{"tid", p.tid},
                               {"customer", p.def.customer},
                               {"code", p.def.code},
                               {"peer", p.def.peer},
                               {"number", p.def.number},
                               {"replaces", p.def.replaces},
                               {"since", LocalTimeText(p.since)}});
    return parts;
}

bool TWorld::AddCustomerLocked(TScenarioCustomer def, int64_t now, int32_t tid) {
    TCustomer c;
    // The proxy takes its number before the targets: a first customer with a proxy and two targets
    // gets 1 for the proxy and 2 and 3 for the targets. If numbers run out, the customer is not
    // added, but those already taken stay used.
    if (def.proxy && (c.proxyId = NextServiceIdLocked()) == 0) return false;
    for (const TScenarioTarget& t : def.targets) {
        TTarget target;
        target.def = t;
        if ((target.id = NextServiceIdLocked()) == 0) return false;
        c.targets.push_back(std::move(target));
    }
    // Moved only after the loop, which still reads def.targets.
    c.def = std::move(def);
    c.tid = tid;
    c.since = c.updated = now;
    customers_.push_back(std::move(c));
    return true;
}

// The pointer leads into customers_, so it must not be used after the lock is released or after a
// customer is added or removed. nullptr means no such name, compared without regard to ASCII case.
TWorld::TCustomer* TWorld::FindCustomerLocked(const std::string& name) {
    for (TCustomer& c : customers_)
        if (SameAsciiNoCase(c.def.name, name)) return &c;
    return nullptr;
}

// Returns pairs_.end() when the request is gone, which callers must check before using it; any
// change to pairs_ can invalidate the iterator.
std::vector<TWorld::TPair>::iterator TWorld::FindPairLocked(int32_t tid) {
    return std::find_if(pairs_.begin(), pairs_.end(), [tid](const TPair& p) { return p.tid == tid; });
}

uint16_t TWorld::NextServiceIdLocked() {
    // The counter is wider than the result, so it can pass the last number without wrapping: 65535
    // is still handed out, the counter then stands at 65536 and further calls return 0.
    return nextServiceId_ > 65535 ? 0 : static_cast<uint16_t>(nextServiceId_++);
}

// Only the definitions are collected. Tids, service numbers, dial-in codes and counters are left
// out and are set up anew after a load.
TScenario TWorld::ScenarioLocked() const {
    TScenario scenario;
    for (const TCustomer& c : customers_) scenario.customers.push_back(c.def);
    for (const TPair& p : pairs_) scenario.pairs.push_back(p.def);
    return scenario;
}

bool TWorld::SaveLocked() const {
    // Rewrites the complete scenario while the caller holds the lock, so saves cannot overlap or
    // reach the file out of order.
    return WriteJsonFile(path_, ScenarioToJson(ScenarioLocked()));
}

// Appends to the text, so the caller must have set its own message first.
void TWorld::SaveOrSayLocked(std::string& text) const {
    if (!SaveLocked())
        text += " Die Änderung ließ sich auf dem Server nicht speichern und gilt nur bis zum Neustart.";
}

}  // namespace kvn::dev
