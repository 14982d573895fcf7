/*
 * Ties the development server together: it opens the stores in the data folder, loads the world of
 * customers, listens for technicians and keeps them supplied with states. Start builds the parts
 * in order of dependence and opens the listeners once the stores are ready. Each connection runs
 * in ServeConnection as a session held in sessions_, while the thread in PushLoop builds one
 * common state and offers it to all of them. Changes reach that thread through changed_, and Stop
 * ends it by setting stopping_ and waking it.
 */
#include "devserver/core/server.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "devserver/core/control.h"
#include "devserver/core/session.h"
#include "devserver/demo/demoapps.h"
#include "devserver/store/asciitext.h"
#include "devserver/store/jsonfile.h"
#include "devserver/store/policyjson.h"
#include "devserver/store/serverkey.h"
#include "devserver/store/timetext.h"
#include "kvncryptb/hex.h"
#include "kvncryptb/random.h"
#include "kvncryptb/securechannel.h"
#include "kvncryptb/x25519.h"
#include "kvnupdate/versions.h"

namespace kvn::dev {

namespace {

// Longest wait for a change before a state goes out anyway; with the gap below, quiet periods see
// one about every 2.2 s.
constexpr uint32_t kStateIntervalMs = 2000;
// States go out at most this often, however fast things change.
constexpr auto kStateGap = std::chrono::milliseconds(200);
// Limits how long a peer that has stopped reading can hold up a sending thread.
constexpr uint32_t kSendTimeoutMs = 30000;
// A trial of a new proxy setting ends after this many steps when the step length is given.
constexpr int kTrialSteps = 20;
// Used when no step length is given on the command line.
constexpr auto kTrial = std::chrono::minutes(10);
constexpr int64_t kDayMs = 86400000;

// Why a set-up attempt with that verdict fails.
TSetupStep RefuseSetup(TSetupCode::TVerdict verdict, std::string& error) {
    switch (verdict) {
        case TSetupCode::TVerdict::Wrong:
            error = "Der Einrichtungscode stimmt nicht. Er steht in der Ausgabe des Servers beim Start.";
            return TSetupStep::WrongCode;
        case TSetupCode::TVerdict::Renewed:
            error =
                "Der Einrichtungscode stimmt nicht. Nach zu vielen Fehlversuchen gilt ein neuer; er steht "
                "in der Ausgabe des Servers.";
            return TSetupStep::WrongCode;
        case TSetupCode::TVerdict::Busy:
            error = "Die Einrichtung läuft gerade über eine andere Verbindung.";
            return TSetupStep::Refused;
        // Covers None, which RunSetup passes when there is an account already.
        default:
            error = "Der Server ist bereits eingerichtet.";
            return TSetupStep::Refused;
    }
}

}  // namespace

// Touches neither files nor network; everything that can fail is in Start.
TDevServer::TDevServer(TDevOptions options, TOutput output)
    : options_(std::move(options)), output_(std::move(output)), setup_(options_.setupStep) {}

TDevServer::~TDevServer() {
    // Comes before the wiping, because connection threads still use the key and the token until
    // they are stopped.
    Stop();
    Wipe(staticPrivHex_);
    Wipe(controlToken_);
}

// Returns false with a reason at the first part that fails. Parts started before that stay up
// until Stop, which checks for the ones that were not created.
bool TDevServer::Start(std::string& error) {
    if (!OpenDataFolder(error) || !LoadWorld(error)) return false;
    // The callback looks services up in world_, which LoadWorld has just created.
    services_ = std::make_unique<TDemoServices>(
        [this](uint16_t id, TServiceInfo& info) { return world_->DescribeService(id, info); });
    stats_ = std::make_unique<TProcStats>(options_.dataDir, UnixNow(), options_.statsInterval);
    // A given step of 100 ms makes a trial of 20 * 100 ms = 2 s, so tests need not sit out the ten
    // minutes.
    proxy_ = std::make_unique<TProxySim>(*this, options_.dataDir, options_.proxyStep,
                                         options_.proxyStepGiven
                                             ? options_.proxyStep * kTrialSteps
                                             : std::chrono::duration_cast<std::chrono::milliseconds>(kTrial));
    if (!proxy_->Start()) {
        error = "cannot start a thread";
        return false;
    }
    transfers_ = std::make_unique<TTransfers>(
        options_.clientDir.empty() ? options_.dataDir + "/client" : options_.clientDir,
        options_.appsDir.empty() ? options_.dataDir + "/apps" : options_.appsDir, options_.chunk);
    // A fresh data folder comes with the demo's app packages.
    if (options_.appsDir.empty()) WriteDemoAppPackages(transfers_->Apps().Dir());
    // Has to follow the writing of the demo packages, or a fresh folder would start with an empty
    // list.
    transfers_->Apps().Rescan();
    if (options_.tls) {
        // The self-signed certificate is used when neither file is named. If just one is, UseFiles
        // gets both values and decides.
        bool ok = options_.cert.empty() && options_.key.empty()
                      ? tls_.UseSelfSigned(options_.dataDir, error)
                      : tls_.UseFiles(options_.cert, options_.key, error);
        if (!ok) return false;
    }
    // Made before the port opens, so the first client to connect already finds a valid code.
    if (!accounts_->HasAccounts()) setup_.Make();

    // From here on connections are served while Start is still running, so everything a session
    // uses must exist by now.
    techService_ = std::make_unique<TTcpService>([this](TSocket s) { ServeConnection(s); });
    if (!techService_->Start(options_.listen, options_.port)) {
        error = "cannot listen on " + options_.listen + ":" + std::to_string(options_.port);
        return false;
    }
    // A negative port means no control connection. The listener is bound to the loopback address,
    // so other machines cannot reach it.
    if (options_.controlPort >= 0) {
        // Created before the listener starts, as a connection may arrive at once.
        controlToken_ = RandomHex(16);
        controlService_ =
            std::make_unique<TTcpService>([this](TSocket s) { ServeControlConnection(*this, s); });
        if (!controlService_->Start("127.0.0.1", static_cast<uint16_t>(options_.controlPort))) {
            error = "cannot listen on the control port " + std::to_string(options_.controlPort);
            return false;
        }
    }
    // Started late because CommonState reads the accounts, world, statistics, proxy and transfers.
    if (!pusher_.Start([this] { PushLoop(); })) {
        error = "cannot start a thread";
        return false;
    }
    // Printed after binding, so that the lines show the ports really in use.
    PrintStartLines();
    return true;
}

bool TDevServer::OpenDataFolder(std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A folder made here is private; one that exists keeps its permissions (it might be shared).
    if (fs::create_directories(options_.dataDir, ec))
        fs::permissions(options_.dataDir, fs::perms::owner_all, fs::perm_options::replace, ec);
    // Errors from creating the folder or setting its permissions are not looked at; what counts is
    // that a directory is there now.
    if (!fs::is_directory(options_.dataDir)) {
        error = "cannot use the data folder " + options_.dataDir;
        return false;
    }
    accounts_ =
        std::make_unique<TAccountStore>(options_.dataDir + "/accounts.json", options_.pbkdf2Iterations);
    settings_ = std::make_unique<TServerSettingsStore>(options_.dataDir + "/settings.json");
    // The chain stops at the first store that fails, so error holds the reason of that one.
    if (!accounts_->Load(error) || !settings_->Load(error) ||
        !LoadOrCreateServerKey(options_.dataDir + "/server-key.json", staticPrivHex_, error))
        return false;
    // The vault's key is a file of its own: switching zero knowledge on deletes it, and the
    // server key must survive that.
    vault_ = std::make_unique<TVault>(options_.dataDir + "/vault.json", options_.dataDir + "/vault-key.json");
    custEvents_ = std::make_unique<TCustomerEvents>(options_.dataDir + "/custlog.jsonl");
    if (!vault_->Load(error)) return false;
    // Once an administrator has switched zero knowledge on, only a PC switches it off again.
    if (!options_.zkMode.empty() && vault_->Mode() != "on" && !vault_->SetMode(options_.zkMode, error)) {
        error = "--zk " + options_.zkMode + ": " + error;
        return false;
    }
    // Applies to a folder without accounts only; a server already set up keeps the policy its
    // administrators chose.
    if (!options_.freshTfa.empty() && !accounts_->HasAccounts()) {
        TPolicy policy = accounts_->Policy();
        policy.tfa = options_.freshTfa;
        accounts_->SetPolicy(policy);
    }
    // Written without keyLock_, since no connection is served yet.
    fingerprint_ = ServerFingerprint(X25519PublicHex(staticPrivHex_));
    return true;
}

// Picks the world from the scenario file if one is given, else from the saved customers, else from
// the built-in demo. Needs OpenDataFolder first, because a scenario may set the mode of the vault.
bool TDevServer::LoadWorld(std::string& error) {
    world_ = std::make_unique<TWorld>(options_.dataDir + "/customers.json");
    TScenario scenario;
    if (!options_.scenario.empty()) {
        // A scenario given on the command line replaces the saved world.
        nlohmann::json doc;
        if (ReadJsonFile(options_.scenario, doc) != TJsonRead::Ok) {
            error = "cannot read the scenario " + options_.scenario;
            return false;
        }
        if (!ParseScenario(doc, scenario, error)) {
            error = options_.scenario + ": " + error;
            return false;
        }
        // Same rule as for the command line option: a vault that is "on" keeps its mode, whatever
        // the scenario says.
        if (!scenario.zkMode.empty() && vault_->Mode() != "on" && !vault_->SetMode(scenario.zkMode, error)) {
            error = options_.scenario + ": zk: " + error;
            return false;
        }
    } else if (!world_->ReadSaved(scenario, error)) {
        // ReadSaved returns false in two cases: with a reason when reading failed, and without one
        // when there is nothing saved, which leads to the demo world.
        if (!error.empty()) return false;
        scenario = BuiltInDemoScenario();
    }
    if (!world_->Load(scenario, UnixNow(), error)) return false;
    // Saving right away shows at the start whether the folder can be written, and makes a scenario
    // the saved world for the next run.
    if (!world_->Save()) {
        error = "cannot write to the data folder " + options_.dataDir;
        return false;
    }
    return true;
}

void TDevServer::PrintStartLines() {
    Print("listening " + Url());
    Print("fingerprint " + Fingerprint());
    Print("data " + options_.dataDir);
    // Empty once an account exists, and then no code is printed.
    std::string code = SetupCode();
    if (!code.empty()) PrintSetupCode(code);
    if (controlService_) {
        Print("control-token " + controlToken_);
        Print("control 127.0.0.1:" + std::to_string(controlService_->Port()));
    }
}

void TDevServer::PrintSetupCode(const std::string& code) {
    Print("setup code " + code + "  (no account yet: the client offers the first-time set-up)");
}

void TDevServer::Stop() {
    // The exchange lets the first caller do the work; the destructor's call after an explicit Stop
    // returns here.
    if (stopping_.exchange(true)) return;
    setup_.Stop();
    if (proxy_) proxy_->Stop();
    // Wakes PushLoop out of its wait, so that it sees stopping_ now and not after the interval.
    changed_.Set();
    // A send to a technician who no longer reads would wait for its timeout; shutting every
    // connection down first ends such sends at once.
    for (auto& s : Sessions()) s->Drop();
    pusher_.Join();
    if (techService_) techService_->Stop();
    if (controlService_) controlService_->Stop();
    if (services_) services_->StopAll();
}

std::string TDevServer::Url() const {
    // The port actually bound once the service exists, before that the configured one.
    uint16_t port = techService_ ? techService_->Port() : options_.port;
    return (options_.tls ? "wss://" : "ws://") + options_.listen + ":" + std::to_string(port) + kPath;
}

uint16_t TDevServer::ControlPort() const {
    // 0 stands for "no control connection".
    return controlService_ ? controlService_->Port() : 0;
}

std::string TDevServer::Version() const {
    // An emulated version also decides what Supports offers, so the server can behave like an
    // older one.
    return options_.emulateVersion.empty() ? kVersion : options_.emulateVersion;
}

bool TDevServer::VersionAtLeast(int major, int minor, int patch) const {
    const std::string wanted =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    return CompareVersions(Version(), wanted) >= 0;
}

// Handlers and state members ask here, so one version number switches a feature in all of them.
// With version 2.2.5 the proxy and the customer log are there, while the server language (2.3.0)
// and zero knowledge (2.4.0) are not.
bool TDevServer::Supports(TFeature feature) const {
    switch (feature) {
        case TFeature::Proxy:
            return VersionAtLeast(2, 0, 0);
        case TFeature::CustomerLog:
            return VersionAtLeast(2, 2, 0);
        case TFeature::ServerLang:
            return VersionAtLeast(2, 3, 0);
        case TFeature::ZeroKnowledge:
            return VersionAtLeast(2, 4, 0);
    }
    return false;
}

nlohmann::json TDevServer::SettingsMembers() const {
    const TServerSettings settings = settings_->Get();
    // "serverName" is the name to show, with the built-in one as fallback; "serverNameOwn" is the
    // stored value and stays empty when none was chosen.
    nlohmann::json members = {
        {"techUrl", settings.techUrl},
        {"serverName", settings.serverNameOwn.empty() ? std::string(kServerName) : settings.serverNameOwn},
        {"serverNameOwn", settings.serverNameOwn}};
    if (Supports(TFeature::ServerLang)) members["serverLang"] = settings.serverLang;
    return members;
}

nlohmann::json TDevServer::LoginSettings(bool admin) {
    // This is what confirms a proxy setting on trial.
    if (admin) proxy_->AdminLoggedIn();
    nlohmann::json members = SettingsMembers();
    // Reading and clearing are one atomic step, so of two logins at the same time just one gets
    // the flag.
    members["lanDirect"] = lanDirectOnce_.exchange(false);
    return members;
}

int64_t TDevServer::CustomerLogBytes() const {
    return custEvents_->Bytes();
}

void TDevServer::LogCustomerEvent(const std::string& cid, const std::string& customer,
                                  const std::string& kind, const std::string& user, const std::string& text) {
    // A failed write is reported on the output, but the action that is being logged goes ahead.
    if (!custEvents_->Append({UnixNowMs(), cid, customer, kind, user, text}))
        Print("cannot write to the customer log " + custEvents_->Path());
}

// Returns the number of entries removed, 0 also when no limit is set, and -1 when the file could
// not be rewritten.
int64_t TDevServer::PurgeCustomerLog() {
    const int days = settings_->Get().custlogDays;
    if (days <= 0) return 0;
    size_t removed = 0;
    // The product is formed in 64 bits: 30 days are 2,592,000,000 ms, more than a signed 32-bit
    // number holds.
    if (!custEvents_->Purge(UnixNowMs() - int64_t{days} * kDayMs, removed)) {
        Print("cannot rewrite the customer log " + custEvents_->Path());
        return -1;
    }
    // Silent when nothing was removed, so the daily run does not fill the log with empty reports.
    if (removed > 0)
        Log("Kundenprotokoll: " + std::to_string(removed) + " Einträge älter als " + std::to_string(days) +
            " Tage gelöscht.");
    return static_cast<int64_t>(removed);
}

std::string TDevServer::SetupCode() const {
    // The accounts decide, so a code still held by setup_ is not shown once somebody has an
    // account.
    return accounts_->HasAccounts() ? std::string() : setup_.Current();
}

std::string TDevServer::Fingerprint() const {
    std::lock_guard<std::mutex> guard(keyLock_);
    return fingerprint_;
}

// Hands out a copy, so the lock is not held while the key is in use. The caller has to wipe it, as
// AnswerHello does.
std::string TDevServer::KeyCopy() const {
    std::lock_guard<std::mutex> guard(keyLock_);
    return staticPrivHex_;
}

bool TDevServer::AnswerHello(const std::string& helloText, TServerHelloResult& result) const {
    // The identity holds a copy of the private key; it is wiped however the hello ends.
    struct TWipedIdentity {
        TServerIdentity identity;
        ~TWipedIdentity() { Wipe(identity.StaticPrivHex); }
    } wiped{{KeyCopy(), Version(), !accounts_->HasAccounts()}};
    return AnswerClientHello(helloText, wiped.identity, result);
}

// Creates the first administrator. A turn is waited for, the code is claimed for this connection,
// the account is created, and the claim is released with the outcome.
TSetupStep TDevServer::RunSetup(const std::string& code, const std::string& user, const std::string& password,
                                std::string& error) {
    if (accounts_->HasAccounts()) return RefuseSetup(TSetupCode::TVerdict::None, error);
    if (!setup_.WaitTurn()) {
        error = "Zu viele Einrichtungsversuche. Bitte in einer Minute erneut versuchen.";
        return TSetupStep::Refused;
    }
    const TSetupCode::TVerdict verdict = setup_.Claim(TrimBlanks(code));
    // After too many wrong codes a new one is valid. It goes to the server's output, while the
    // client is merely told to look there.
    if (verdict == TSetupCode::TVerdict::Renewed) {
        PrintSetupCode(setup_.Current());
        Log("Zu viele falsche Einrichtungscodes: ein neuer Code gilt.");
    }
    if (verdict != TSetupCode::TVerdict::Right) return RefuseSetup(verdict, error);
    // The code is this connection's until released, so the slow hash and the file run unlocked.
    const std::string name = TrimBlanks(user);
    std::string secret;
    // Checked again, because another connection may have finished the set-up between the first
    // check and the claim.
    const bool created = !accounts_->HasAccounts() &&
                         accounts_->Create(name, password, "admin", false, UnixNow(), secret, error);
    // Runs after success and after failure alike; otherwise the code would stay claimed and other
    // connections would be told that a set-up is running.
    setup_.Release(created);
    // An empty error means that Create was not called because an account had appeared; otherwise
    // Create has given the reason.
    if (!created) return error.empty() ? RefuseSetup(TSetupCode::TVerdict::None, error) : TSetupStep::Refused;
    Log("Ersteinrichtung: Administrator " + name + " angelegt.");
    return TSetupStep::Done;
}

void TDevServer::Log(const std::string& text) {
    Print("log " + log_.Append(text, UnixNow()));
    Changed();
}

void TDevServer::Print(const std::string& line) {
    // Keeps lines from different threads apart. The output function must not call Print itself, as
    // the mutex is not recursive.
    std::lock_guard<std::mutex> guard(outputLock_);
    if (output_) output_(line);
}

void TDevServer::SendStateTo(TTechSession& session) {
    // Goes to this one session directly, without waiting for PushLoop.
    session.SendState(CommonState());
}

void TDevServer::CloseCustomerTunnels(int32_t tid) {
    // Tunnels to one customer may be spread over several technicians, so all sessions are asked.
    for (auto& s : Sessions()) s->Tunnels().CloseForCustomer(tid);
}

std::vector<std::shared_ptr<TTechSession>> TDevServer::Sessions() const {
    std::lock_guard<std::mutex> guard(sessionsLock_);
    // A copy of shared pointers: callers can go through it without the lock, and a session that
    // ends meanwhile stays valid until they are done.
    return {sessions_.begin(), sessions_.end()};
}

size_t TDevServer::OpenTunnels() const {
    size_t count = 0;
    for (auto& s : Sessions()) count += s->Tunnels().Count();
    return count;
}

void TDevServer::RequestQuit() {
    std::lock_guard<std::mutex> guard(quitLock_);
    // Changed under the lock, so a waiter cannot miss it between testing and sleeping.
    quit_ = true;
    quitCv_.notify_all();
}

void TDevServer::WaitForQuit() {
    std::unique_lock<std::mutex> guard(quitLock_);
    // The condition makes this return at once if the request to quit came first, and ignores
    // spurious wake-ups.
    quitCv_.wait(guard, [this] { return quit_; });
}

void TDevServer::ServeConnection(TSocket socket) {
    SetNoDelay(socket);
    SetSendTimeout(socket, kSendTimeoutMs);
    ssl_st* tls = nullptr;
    // A failed TLS handshake ends the connection before there is a session; without TLS the
    // pointer stays null.
    if (options_.tls && (tls = tls_.Accept(socket)) == nullptr) return;
    auto session = std::make_shared<TTechSession>(*this, socket, tls);
    {
        std::lock_guard<std::mutex> guard(sessionsLock_);
        // Entered before Run, so that states and Stop reach the session for as long as it runs.
        sessions_.insert(session);
    }
    session->Run();
    {
        std::lock_guard<std::mutex> guard(sessionsLock_);
        sessions_.erase(session);
    }
    // The list of technicians online has changed, which the others should see soon.
    Changed();
}

void TDevServer::PushLoop() {
    // Starting at 0 makes the first pass purge the customer log; after that it is due once a day.
    int64_t nextPurge = 0;
    while (!stopping_) {
        // Returns on a change or when the interval is over, whichever comes first.
        changed_.Wait(kStateIntervalMs);
        if (stopping_) break;
        if (Supports(TFeature::CustomerLog) && UnixNowMs() >= nextPurge) {
            PurgeCustomerLog();
            nextPurge = UnixNowMs() + kDayMs;
        }
        nlohmann::json common = CommonState();
        // The state is built once per pass, so its cost does not grow with each technician it is
        // offered to.
        for (auto& s : Sessions()) s->OfferState(common);
        // Changes made during this pause are gathered into the next state instead of each causing
        // one.
        std::this_thread::sleep_for(kStateGap);
    }
}

nlohmann::json TDevServer::CommonState() {
    int64_t now = UnixNow();
    TWorld::TStateParts parts = world_->StateParts(now);
    // Customers carry their key for the customer log only where there is one.
    if (!Supports(TFeature::CustomerLog))
        for (nlohmann::json& c : parts.customers) c.erase("cid");
    // Being a set, it counts a user with two connections once, also in "techs".
    std::set<std::string> online;
    for (auto& s : Sessions())
        if (s->LoggedIn()) online.insert(s->User());
    nlohmann::json users = nlohmann::json::array();
    // Accounts are listed with flags in place of secrets: "tfa" says whether a second factor is
    // stored, not what it is.
    for (const TAccount& a : accounts_->All())
        users.push_back({{"name", a.name},
                         {"role", a.role},
                         {"created", LocalTimeText(a.created)},
                         {"pwChanged", LocalTimeText(a.pwChanged)},
                         {"lastActive", LocalTimeText(a.lastActive)},
                         {"cred", a.cred},
                         {"cfgedit", a.cfgedit},
                         {"tfa", !a.totp.empty()},
                         {"locked", a.Locked(now)},
                         {"online", online.count(a.name) != 0}});
    nlohmann::json state = {
        {"mt", "state"},
        {"rows", std::move(parts.rows)},
        {"customers", std::move(parts.customers)},
        {"pairs", std::move(parts.pairs)},
        {"users", std::move(users)},
        {"policy", PolicyToJson(accounts_->Policy())},
        {"stats", stats_->Sample(traffic_, static_cast<int>(OpenTunnels()), CustomerLogBytes())},
        {"techs", online.size()},
        {"apps", FileListJson(transfers_->Apps().List())}};
    // Adds the settings at the top level, with the same members a login gets.
    state.update(SettingsMembers());
    // Features that the version lacks leave out their members altogether, as an older server
    // would.
    if (Supports(TFeature::CustomerLog)) state["custlogDays"] = settings_->Get().custlogDays;
    if (Supports(TFeature::Proxy)) state["proxy"] = proxy_->State();
    return state;
}

}  // namespace kvn::dev
