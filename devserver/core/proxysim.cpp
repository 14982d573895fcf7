/*
 * Plays the life of a reverse proxy as a timed state machine: a new setting is fetched,
 * self-tested, put in force on trial, and then either confirmed by an administrator's login or
 * taken back. Set, StartTest and AdminLoggedIn change the state under lock_ and return at once;
 * the thread in Loop sleeps until the nearest deadline and does what is due. The settings move
 * from pending_ to cur_, with previous_ kept for the fall-back. Methods ending in Locked expect
 * lock_ to be held and collect log lines and recipients in a TEffects, which Apply carries out
 * after the lock is released.
 */
#include "devserver/core/proxysim.h"

#include <algorithm>
#include <optional>

#include "devserver/core/server.h"
#include "devserver/core/session.h"
#include "devserver/store/asciitext.h"
#include "devserver/store/timetext.h"
#include "kvncryptb/hex.h"

namespace kvn::dev {

namespace {

using nlohmann::json;

// NoteLocked drops the oldest entry as soon as a 51st comes in.
constexpr size_t kRecentKept = 50;
// Upper limit for a self-test, which otherwise lasts one step: a step of 5 s gives a test of 2 s,
// a step of 50 ms one of 50 ms.
constexpr auto kLongestTest = std::chrono::milliseconds(2000);
// The end of a trial as the technicians are told it; tests shorten the real wait with the step.
constexpr int64_t kTrialShownSeconds = 600;
constexpr int64_t kAcmeDays = 90;
constexpr const char* kAcmeIssuer = "Let's Encrypt R11";
// One health row is made per path, in this order, and failPath_ must equal one of them exactly to
// have an effect.
const char* const kPaths[] = {"/kvn", "/techniker"};

// Members of the status message a control override may set.
const char* const kStatusMembers[] = {
    "supported", "local",     "running",   "domain", "since",    "upSec",      "restarts", "error",
    "mode",      "certUntil", "certFrom",  "issuer", "healthAt", "healthBusy", "health",   "apps",
    "techProxy", "techLan",   "lanActive", "total",  "hours",    "recent"};

// Walks the name once, with label counting the characters since the last dot. "a.example" and a
// single label such as "intern" pass; "a..b", "-a.de", "a-.de" and a name with a dot at its end do
// not.
bool ValidDnsName(const std::string& name) {
    if (name.empty() || name.size() > 253) return false;
    size_t label = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '.') {
            // The test for an empty label comes first, so name[i - 1] is not reached for a dot at
            // position 0.
            if (label == 0 || name[i - 1] == '-') return false;
            label = 0;
            continue;
        }
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // A hyphen is accepted inside a label but not as its first character; one at the end shows
        // up at the next dot or in the final return.
        if (!alnum && (c != '-' || label == 0)) return false;
        if (++label > 63) return false;
    }
    // The last label has no dot behind it, so its length and its last character are checked here.
    return label > 0 && name.back() != '-';
}

std::string DateOf(int64_t unixSeconds) {
    return LocalTimeText(unixSeconds).substr(0, 10);
}

// "dd.mm.yyyy hh:nn" local time.
std::string TrialText(int64_t unixSeconds) {
    // The fixed positions rely on LocalTimeText starting with year, month, day, hour and minute in
    // that order: "2025-03-07 14:05" becomes "07.03.2025 14:05".
    const std::string t = LocalTimeText(unixSeconds);
    return t.substr(8, 2) + "." + t.substr(5, 2) + "." + t.substr(0, 4) + " " + t.substr(11, 5);
}

// Made-up but steady access counts of a running proxy, one row per hour of the last 24 (oldest
// first): /kvn requests and errors, /techniker requests and errors, other requests and errors.
// The current hour grows with its minutes.
json HourRows(int64_t now) {
    const std::string t = LocalTimeText(now);
    const int hour = std::stoi(t.substr(11, 2)), minute = std::stoi(t.substr(14, 2));
    json rows = json::array();
    for (int a = 0; a < 24; ++a) {
        // At 14:20 the first row (a = 0) is for hour 15 of yesterday and the last (a = 23) for (14
        // + 1 + 23) % 24 = 14, the current hour.
        const int h = (hour + 1 + a) % 24;
        // The figures depend on the hour alone, so repeated calls agree. Hour 9 gives 30 + 12 *
        // (63 % 5) = 66 requests for /kvn, no errors, 4 for /techniker, and 3 others that all
        // count as errors.
        int row[6] = {30 + 12 * ((h * 7) % 5),
                      h % 6 == 0 ? 1 : 0,
                      h >= 7 && h <= 18 ? 4 + h % 3 : 0,
                      0,
                      2 + h % 4,
                      2 + h % 4};
        // Multiplying before dividing keeps the integers from dropping to 0 too early: at 9:29 the
        // 66 becomes 66 * 30 / 60 = 33, and at minute 59 the full value is reached.
        if (a == 23)
            for (int& n : row) n = n * (minute + 1) / 60;
        rows.push_back(json(std::vector<int>(std::begin(row), std::end(row))));
    }
    return rows;
}

// Adds the six columns over the rows and names them in pairs, so the column order must match that
// of HourRows.
json Totals(const json& hours) {
    int sum[6] = {};
    for (const json& row : hours)
        for (size_t i = 0; i < 6; ++i) sum[i] += row[i].get<int>();
    return {{"kvn", {{"req", sum[0]}, {"err", sum[1]}}},
            {"techniker", {{"req", sum[2]}, {"err", sum[3]}}},
            {"other", {{"req", sum[4]}, {"err", sum[5]}}}};
}

// Same shape as HourRows, 24 rows of six numbers, so Totals can read it too when the proxy is not
// running.
json ZeroHours() {
    return json(std::vector<std::vector<int>>(24, std::vector<int>(6, 0)));
}

}  // namespace

TProxySim::TProxySim(TDevServer& server, std::string dataDir, std::chrono::milliseconds step,
                     std::chrono::milliseconds trial)
    : server_(server), dataDir_(std::move(dataDir)), step_(step), trial_(trial) {
    // A certificate kept from an earlier run is picked up here; without one, ownCert_ is false and
    // Set insists on a certificate for mode "own".
    ownCert_ = LoadProxyCertificate(dataDir_, own_);
}

TProxySim::~TProxySim() {
    // The thread works on the members of this object, so it has to be joined before they go.
    Stop();
}

bool TProxySim::Start() {
    return thread_.Start([this] { Loop(); });
}

void TProxySim::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set under the lock, so that Loop cannot miss it between its check and its wait. The join
        // comes after the lock is released, because Loop needs the lock to return from the wait.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.Join();
}

json TProxySim::State() const {
    std::lock_guard<std::mutex> guard(lock_);
    json p = {{"supported", supported_},
              {"caddy", cur_.local},
              {"enabled", cur_.enabled},
              {"local", cur_.local},
              {"running", cur_.running},
              {"ownCert", ownCert_},
              {"lan", cur_.lan},
              {"lanActive", cur_.lanActive},
              {"domain", cur_.domain},
              {"mode", cur_.mode},
              {"email", cur_.email},
              {"certUntil", cur_.certUntil},
              {"issuer", cur_.issuer},
              {"error", ""},
              {"info", ""},
              {"probeMsg", probeMsg_},
              {"probeLast", probeLast_},
              {"probeDomain", probeDomain_},
              {"trialUntil", trialUntil_},
              {"probe", probe_}};
    // An override replaces a member that is already in the record; a key that State does not have
    // is passed over here.
    for (const auto& [key, value] : overrides_.items())
        if (p.contains(key)) p[key] = value;
    return p;
}

json TProxySim::Status() const {
    // The counts come from the server, before this lock is taken.
    const int64_t now = UnixNow();
    const int apps = server_.World().StateParts(now).connected;
    int techs = 0;
    for (auto& s : server_.Sessions()) techs += s->LoggedIn();

    std::lock_guard<std::mutex> guard(lock_);
    // A stopped or unsupported proxy reports zero counts and no LAN access, whatever the stored
    // settings say.
    const bool up = supported_ && cur_.running;
    json s = {{"mt", "proxy-status"},
              {"supported", supported_},
              {"local", supported_ && cur_.local},
              {"running", up},
              {"domain", cur_.domain},
              {"restarts", 0},
              {"error", ""},
              {"mode", cur_.mode},
              {"healthBusy", testBusy_},
              {"apps", up ? apps : 0},
              {"techProxy", up ? techs : 0},
              {"techLan", 0},
              {"lanActive", up && cur_.lanActive}};
    if (up) {
        s["since"] = LocalTimeText(cur_.since);
        // A system clock that was set back gives 0 rather than a negative running time.
        s["upSec"] = std::max<int64_t>(0, now - cur_.since);
    }
    if (!cur_.certUntil.empty()) {
        s["certUntil"] = cur_.certUntil;
        s["certFrom"] = cur_.certFrom;
        s["issuer"] = cur_.issuer;
    }
    // Left out until the first self-test has finished.
    if (!healthAt_.empty()) {
        s["healthAt"] = healthAt_;
        s["health"] = health_;
    }
    s["hours"] = up ? HourRows(now) : ZeroHours();
    // Added up before the overrides are applied, so overriding "hours" alone leaves "total" at the
    // computed sums.
    s["total"] = Totals(s["hours"]);
    s["recent"] = json(std::vector<json>(recent_.begin(), recent_.end()));
    // Runs last so that it wins. Unlike in State, an override can also add a member that was left
    // out above, such as "certUntil" without a certificate.
    for (const char* key : kStatusMembers)
        if (overrides_.contains(key)) s[key] = overrides_[key];
    return s;
}

// Works in three parts: the request is checked under the lock, a new certificate is stored without
// it, and the setting is taken over under the lock again. An empty text means "no objection" in
// the first part, so the caller must pass it in empty.
bool TProxySim::Set(TProxyRequest& request, std::string& text) {
    // The key (also when it came inside the certificate text) is wiped however this ends.
    struct TWipe {
        TProxyRequest& r;
        ~TWipe() {
            Wipe(r.key);
            Wipe(r.cert);
        }
    } wipe{request};
    request.domain = TrimBlanks(request.domain);
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!supported_)
            text = "Den eingebauten Proxy gibt es auf diesem Server nicht.";
        else if (probe_ != 0)
            text = "Ein Vorlauf läuft noch - bitte warten, bis er fertig ist.";
        else if (request.mode != "acme" && request.mode != "own")
            text = "Unbekannte Art des Zertifikats.";
        else if (request.enabled && request.domain.empty())
            text = "Der DNS-Name fehlt.";
        else if (!request.domain.empty() && !ValidDnsName(request.domain))
            text = "Der DNS-Name ist ungültig: nur Buchstaben, Ziffern, '-' und '.' sind erlaubt.";
        else if (request.cert.empty() && !request.key.empty())
            text = "Bitte auch das Zertifikat senden.";
        else if (request.mode == "own" && request.cert.empty() && !ownCert_)
            text = "Für ein eigenes Zertifikat bitte Zertifikat und Schlüssel senden.";
        // The first rule that applies has filled text. A certificate without a separate key gets
        // past these rules, since the key may be inside the certificate text.
        if (!text.empty()) return false;
    }
    // The certificate is checked and kept before anything changes, without the lock (file I/O).
    TProxyCertInfo info;
    // Decided by the certificate text and not by the mode, so a certificate sent along with "acme"
    // is stored as well.
    const bool newCert = !request.cert.empty();
    if (newCert) {
        std::string chain, key, error;
        bool ok = CheckProxyCertificate(request.cert, request.key, chain, key, info, error) &&
                  StoreProxyCertificate(dataDir_, chain, key, error);
        // Wiped before the result is looked at, so the failure path is covered too.
        Wipe(key);
        if (!ok) {
            text = error;
            return false;
        }
    }
    TEffects fx;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The files are already replaced at this point, so own_ has to follow them before the
        // request can still be turned down below.
        if (newCert) {
            ownCert_ = true;
            own_ = info;
        }
        // Asked a second time because another request may have started a trial while the lock was
        // free for the file work.
        if (probe_ != 0) {
            text = "Ein Vorlauf läuft noch - bitte warten, bis er fertig ist.";
            return false;
        }
        trialUntil_.clear();  // whoever sets the proxy now has come through
        // Starting from cur_ carries over what the request does not mention: running, lanActive,
        // since and the certificate dates.
        TSettings want = cur_;
        want.enabled = request.enabled;
        want.domain = request.domain;
        want.mode = request.mode;
        want.email = request.email;
        want.lan = request.lan;
        // A trial is needed when the proxy gets switched on, changes its name or is not running.
        // Other letter case in the name is no change; mode, e-mail and LAN take effect without a
        // trial. Until the self-test passes, cur_ stays as it is.
        if (want.enabled && (!cur_.enabled || !SameAsciiNoCase(want.domain, cur_.domain) || !cur_.running)) {
            pending_ = want;
            probe_ = 1;
            probeDomain_ = want.domain;
            probeMsg_ = "Zertifikat wird geholt …";
            probeLast_.clear();
            // Also replaces a pending Disable stage, so switching on again before the restart
            // cancels the stop.
            stage_ = TStage::Fetch;
            stepAt_ = TClock::now() + step_;
            text = "Proxy-Einstellung übernommen - der Server testet sie jetzt.";
            NoteLocked("info", "Vorlauf für " + want.domain + ": " + probeMsg_, fx);
        } else if (!want.enabled && cur_.enabled) {
            cur_ = want;  // still in effect until the restart
            stage_ = TStage::Disable;
            stepAt_ = TClock::now() + step_;
            text = "Proxy ausgeschaltet – wird nach dem Neustart des Servers wirksam.";
            NoteLocked("info", "Proxy wird ausgeschaltet (Neustart).", fx);
        } else {
            // The dates are renewed just for a running proxy; a stopped one gets them at its next
            // switch-over.
            const bool certChanged = newCert || want.mode != cur_.mode;
            cur_ = want;
            if (cur_.running) {
                cur_.lanActive = cur_.lan;
                if (certChanged) CertificateLocked(cur_);
            }
            text = "Proxy-Einstellung gespeichert.";
        }
    }
    // Loop may be sleeping towards a later deadline, or with none, and has to work out its wait
    // again.
    wake_.notify_all();
    Apply(fx);
    return true;
}

void TProxySim::StartTest(TTechSession& session) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Entered before the busy check, so whoever asks during a running test gets its result
        // too. Being a set, it holds a session that asks twice once.
        testers_.insert(&session);
        if (testBusy_) return;
        testBusy_ = true;
        testEnd_ = TClock::now() + std::min<std::chrono::milliseconds>(kLongestTest, step_);
    }
    wake_.notify_all();
}

void TProxySim::ReloadCertificate() {
    TProxyCertInfo info;
    const bool present = LoadProxyCertificate(dataDir_, info);  // file I/O, outside the lock
    std::lock_guard<std::mutex> guard(lock_);
    ownCert_ = present;
    // Without a readable certificate the old details are cleared, so they cannot outlive the
    // files.
    own_ = present ? info : TProxyCertInfo{};
    if (cur_.mode == "own") CertificateLocked(cur_);
}

void TProxySim::AdminLoggedIn() {
    TEffects fx;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Most logins end here. An empty trialUntil_ means that no trial is open, and clearing it
        // also disarms trialEnd_, so Loop needs no wake-up: at the old deadline it finds nothing
        // due.
        if (trialUntil_.empty()) return;
        trialUntil_.clear();
        NoteLocked("info",
                   "Administrator über den Proxy angemeldet - die Einstellung für " + cur_.domain + " gilt.",
                   fx);
    }
    Apply(fx);
}

void TProxySim::Override(const json& members) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& [key, value] : members.items()) {
            if (key == "failPath") {
                // Null or any other value that is not a string clears the failing path.
                failPath_ = value.is_string() ? value.get<std::string>() : std::string();
            } else if (value.is_null()) {
                overrides_.erase(key);
            } else {
                overrides_[key] = value;
            }
        }
    }
    server_.Changed();
}

void TProxySim::SetUnsupported() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        supported_ = false;
    }
    server_.Changed();
}

void TProxySim::MarkFailing(const std::string& domain) {
    std::lock_guard<std::mutex> guard(lock_);
    // Stored trimmed and in lower case, because WalkStepLocked looks the name up in lower case.
    failingDomains_.insert(LowerAscii(TrimBlanks(domain)));
}

void TProxySim::Loop() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!stop_) {
        // Stays empty when nothing is planned; the thread then sleeps until it is notified.
        std::optional<TClock::time_point> next;
        auto consider = [&next](bool active, TClock::time_point at) {
            if (active && (!next || at < *next)) next = at;
        };
        consider(stage_ != TStage::Idle, stepAt_);
        consider(!trialUntil_.empty(), trialEnd_);
        consider(testBusy_, testEnd_);
        if (next)
            wake_.wait_until(guard, *next);
        else
            wake_.wait(guard);
        if (stop_) break;
        TEffects fx;
        // An early or spurious wake-up does no harm, since each deadline is compared with the
        // clock again.
        RunDueLocked(TClock::now(), fx);
        // Apply calls Status, which takes lock_ itself; keeping it here would deadlock.
        guard.unlock();
        Apply(fx);
        guard.lock();
    }
}

void TProxySim::RunDueLocked(TClock::time_point now, TEffects& fx) {
    if (stage_ != TStage::Idle && now >= stepAt_) WalkStepLocked(fx);
    if (!trialUntil_.empty() && now >= trialEnd_) {
        // Saved first, because the next line overwrites the name that the message needs.
        const std::string domain = cur_.domain;
        cur_ = previous_;
        trialUntil_.clear();
        NoteLocked("warn",
                   "Kein Administrator hat sich über " + domain +
                       " angemeldet - die vorige Proxy-Einstellung gilt wieder.",
                   fx);
    }
    // Comes after the fall-back, so a test ending in the same pass judges the setting that is now
    // in force.
    if (testBusy_ && now >= testEnd_) FinishTestLocked(fx);
}

void TProxySim::WalkStepLocked(TEffects& fx) {
    switch (stage_) {
        case TStage::Fetch:
            probeMsg_ = "Selbsttest läuft …";
            stage_ = TStage::SelfTest;
            // Counted from the planned time and not from now, so a late wake-up does not stretch
            // the walk: with steps of 5 s the self-test starts at 5 s and the switch comes at 10
            // s.
            stepAt_ += step_;
            NoteLocked("info", "Vorlauf für " + pending_.domain + ": " + probeMsg_, fx);
            return;
        case TStage::SelfTest: {
            // The walk is over whether it succeeds or fails, and Set accepts requests again.
            probe_ = 0;
            probeMsg_.clear();
            stage_ = TStage::Idle;
            const std::string domain = LowerAscii(pending_.domain);
            // Names starting with "fail" fail without being marked. On failure cur_ has not been
            // touched, so the setting in force simply goes on.
            if (domain.starts_with("fail") || failingDomains_.count(domain) != 0) {
                probeLast_ =
                    "Vorlauf für " + pending_.domain + " fehlgeschlagen: Selbsttest /kvn: keine Antwort";
                NoteLocked("error", probeLast_, fx);
                return;
            }
            previous_ = cur_;
            // A proxy that was switched off but still waiting for its restart counts as stopped,
            // so the fall-back does not bring it back running.
            if (!previous_.enabled) previous_.local = previous_.running = previous_.lanActive = false;
            const int64_t now = UnixNow();
            cur_ = pending_;
            cur_.enabled = cur_.local = cur_.running = true;
            cur_.lanActive = cur_.lan;
            cur_.since = now;
            CertificateLocked(cur_);
            probeLast_.clear();
            trialUntil_ = TrialText(now + kTrialShownSeconds);
            // The real deadline uses trial_, which may differ from the ten minutes shown to the
            // technicians.
            trialEnd_ = TClock::now() + trial_;
            NoteLocked("info", "Umgeschaltet auf " + cur_.domain + " - auf Probe bis " + trialUntil_ + ".",
                       fx);
            return;
        }
        case TStage::Disable:
            // Set has already stored the new settings; this step just ends their effect.
            cur_.local = cur_.running = cur_.lanActive = false;
            cur_.since = 0;
            stage_ = TStage::Idle;
            NoteLocked("info", "Proxy gestoppt - der Server nimmt die Verbindungen wieder direkt an.", fx);
            return;
        case TStage::Idle:
            return;
    }
}

void TProxySim::FinishTestLocked(TEffects& fx) {
    testBusy_ = false;
    healthAt_ = ClockText(UnixNow());
    health_ = json::array();
    for (const char* path : kPaths) {
        // A path passes if the proxy runs and the path is not the one marked as failing; the
        // message below tells the two causes apart.
        const bool ok = cur_.running && failPath_ != path;
        health_.push_back({{"path", path},
                           {"ok", ok ? 1 : 0},
                           {"msg", ok             ? ""
                                   : cur_.running ? "keine Antwort (Zeitüberschreitung)"
                                                  : "Proxy läuft nicht"}});
    }
    // Handed over to Apply, since the status can be sent only after the lock is released.
    fx.tested.assign(testers_.begin(), testers_.end());
    testers_.clear();
}

void TProxySim::NoteLocked(const char* level, const std::string& text, TEffects& fx) {
    recent_.push_front({{"l", level}, {"t", ClockText(UnixNow())}, {"m", text}});
    if (recent_.size() > kRecentKept) recent_.pop_back();
    fx.logs.push_back("Reverse Proxy: " + text);
}

// Fills the settings passed in. With mode "own" and a stored certificate, its own data are used;
// in all other cases the validity starts today and lasts 90 days, so 1 March leads to 30 May.
void TProxySim::CertificateLocked(TSettings& s) const {
    if (s.mode == "own" && ownCert_) {
        s.certFrom = own_.notBefore;
        s.certUntil = own_.notAfter;
        s.issuer = own_.issuer;
        return;
    }
    const int64_t now = UnixNow();
    s.certFrom = DateOf(now);
    s.certUntil = DateOf(now + kAcmeDays * 86400);
    s.issuer = kAcmeIssuer;
}

// The caller must not hold lock_, because Status takes it.
void TProxySim::Apply(TEffects& fx) {
    for (const std::string& line : fx.logs) server_.Log(line);  // Log also sends the state
    if (fx.tested.empty()) return;
    const json status = Status();
    // The stored pointers are compared and not followed, so a tester who has disconnected
    // meanwhile is just not found.
    for (auto& s : server_.Sessions())
        if (std::find(fx.tested.begin(), fx.tested.end(), s.get()) != fx.tested.end()) s->Send(status);
}

}  // namespace kvn::dev
