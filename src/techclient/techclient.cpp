#include "techclient/techclient.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "kvncryptb/hello.h"
#include "kvncryptb/securechannel.h"
#include "kvnlang/asciitext.h"
#include "kvnlang/kvnlang.h"
#include "kvnnet/wsconn.h"
#include "kvnnet/wsurl.h"
#include "kvnupdate/versions.h"
#include "platform/tick.h"
#include "techclient/formatting.h"
#include "techclient/jsonread.h"
#include "techclient/stateparse.h"
#include "techclient/techforward.h"
#include "techclient/techsender.h"
#include "techclient/tunnelpoller.h"

namespace kvn {

namespace {

// Upper limit for the wait in Disconnect, so that a stuck line holds up the caller for about a
// second at most.
constexpr uint32_t kFlushOnDisconnectMs = 1000;

// Signed on purpose: when a stored tick is slightly newer than the value it is compared with, the
// difference is a small negative number and not a huge one.
int64_t Now() {
    return static_cast<int64_t>(TickMs());
}

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TTunnelSettings TunnelSettings(const TTechTimeouts& timeouts) {
    TTunnelSettings settings;
    settings.OpenWaitMs = timeouts.OpenWaitMs;
    settings.StallMs = timeouts.LocalSendTimeoutMs;
    settings.ProgressWindowMs = timeouts.LocalProgressMs;
    settings.RoomWaitMs = timeouts.LocalRoomWaitMs;
    // Positional: the bound for one connection comes first, the bound for all together second.
    settings.Pending = {timeouts.ConnPendingBytes, timeouts.TotalPendingBytes};
    return settings;
}

}  // namespace

TTechClient::TTechClient(uint16_t firstPort, TTechTimeouts timeouts)
    : firstPort_(firstPort),
      timeouts_(timeouts),
      tunnels_(std::make_unique<TTunnelPoller>(
          loggedIn_, connCounter_, TunnelSettings(timeouts),
          [this](const std::string& line) { AppendLog(ClockTime() + "  " + line); })),
      transfers_(std::make_unique<TTechTransfers>(
          [this] { return loggedIn_.load(); },
          [this](const nlohmann::ordered_json& m) { return SendJson(m); }, timeouts.Transfers)),
      vault_(std::make_unique<TTechVault>(
          *this, timeouts.CredReplyMs, timeouts.ZkReplyMs,
          [this](const std::string& line) { AppendLog(ClockTime() + "  " + line); })),
      policy_(PolicyDefaults()) {
    stateParser_ = std::make_unique<TStateParser>();
    tunnels_->Start();  // Connect tries again should the system refuse the thread now
}

// Stays in this file because destroying stateParser_ needs the full simdjson type, which the
// headers only declare. Disconnect still hands connections and forwards to the poller, so the
// poller is stopped after it, and before the members its callbacks use are gone.
TTechClient::~TTechClient() {
    Disconnect();
    tunnels_->Stop();
}

// Until the hello has succeeded the connection lives in a local variable, so an early failure just
// drops it and a later Login finds no connection. serverKey is filled only on success.
bool TTechClient::Connect(const std::string& url, std::string& serverKey, std::string& error) {
    Disconnect();
    serverKey.clear();
    std::string host, path;
    uint16_t port = 0;
    bool secure = false;
    if (!ParseWsUrl(url, host, port, secure, path)) {
        error = T("Die Server-Adresse muss mit ws:// oder wss:// beginnen.");
        return false;
    }
    std::unique_ptr<TWsConn> ws;
    try {
        ws = std::make_unique<TWsConn>(host, port, secure);
    } catch (const std::exception& e) {
        error = T(e.what());  // the transport's texts are German like every other
        return false;
    }
    // One deadline for the upgrade and the hello together: with 20000 ms, an upgrade that takes 15
    // seconds leaves 5 for the hello.
    ws->Deadline = Now() + timeouts_.ConnectMs;
    if (!ws->Handshake(host, path, error)) {
        error = T(error);
        return false;
    }

    const TClientHello hello = StartClientHello(ClientVersion());
    std::string reply;
    // Set beforehand for both calls in the next condition; a failed send and a missing reply give
    // the same text.
    error = T("Der Server hat nicht geantwortet.");
    if (!ws->SendText(hello.Text) || !ws->ReceiveMessage(reply)) return false;
    TClientHelloResult result;
    const bool ok = FinishClientHello(hello, reply, result, error);
    {
        // Stored before ok is looked at, so ServerVersion and NeedsSetup describe this server even
        // when the hello is refused.
        std::lock_guard lock(dataLock_);
        serverVersion_ = result.ServerVersion;
    }
    needsSetup_ = result.Setup;
    if (!ok) {
        error = T(error);
        return false;
    }
    // The sender wakes the poller when its tunnel queue has room again; the poller reads local
    // sockets only while there is room.
    auto sender = std::make_shared<TTechSender>(*ws, *result.Channel, [this] { tunnels_->Wake(); });
    {
        std::lock_guard lock(sendLock_);
        // Moving the pointers leaves the objects where they are, so what the sender was given
        // stays valid. All three change in one hold of the lock, and no other thread sees half a
        // connection.
        ws_ = std::move(ws);
        channel_ = std::move(result.Channel);
        sender_ = sender;
    }
    tunnels_->SetSender(sender);
    // The members are already set, so a failed start has to go through Disconnect; just returning
    // would leave a connection that Login accepts.
    if (!sender->Start() || !tunnels_->Start()) {
        error = T("Fehler im Empfang: ") + "thread";
        Disconnect();
        return false;
    }
    serverKey = result.ServerStaticPub;
    error.clear();
    return true;
}

// Reads the pointers without sendLock_, which is fine on the GUI thread because only that thread
// changes them.
bool TTechClient::Login(const std::string& user, const std::string& password, std::string& error) {
    if (!ws_ || !channel_) {
        error = T("Nicht verbunden.");
        return false;
    }
    {
        std::lock_guard lock(dataLock_);
        user_ = user;
    }
    // A new login starts without a code pending; otherwise its first code request could be
    // reported as a wrong code.
    awaitingCode_ = false;
    nlohmann::ordered_json msg{{"mt", "login"}, {"user", user}, {"pass", password}};
    SendJson(msg);
    return WaitLoginAnswer(user, error);
}

// Continues a login answered with "login-2fa" on the same connection. The name stored by Login
// serves as the fallback when the answer carries none.
bool TTechClient::LoginCode(const std::string& code, std::string& error) {
    if (!ws_ || !channel_ || !awaitingCode_) {
        error = T("Nicht verbunden.");
        return false;
    }
    SendJson({{"mt", "login-code"}, {"code", code}});
    return WaitLoginAnswer(User(), error);
}

// Answered like a login: success leaves the client logged in with its reader running, so no Login
// follows.
bool TTechClient::Setup(const std::string& code, const std::string& user, const std::string& password,
                        std::string& error) {
    if (!ws_ || !channel_) {
        error = T("Nicht verbunden.");
        return false;
    }
    SendJson({{"mt", "setup"}, {"code", code}, {"user", user}, {"pass", password}});
    return WaitLoginAnswer(user, error);
}

// Has three outcomes. "login-ok" gives true; "login-2fa" gives false but keeps the connection, and
// AwaitingCode tells the caller to go on with LoginCode; everything else gives false after a
// Disconnect, and a new Connect is needed.
bool TTechClient::WaitLoginAnswer(const std::string& assumedUser, std::string& error) {
    error = T("Der Server hat die Verbindung beendet.");
    ws_->Deadline = Now() + timeouts_.LoginMs;
    std::string frame, text;
    if (!ws_->ReceiveMessage(frame)) {
        // A read fails both when time runs out and when the line ends; only the deadline tells
        // which text fits.
        if (Now() >= ws_->Deadline) error = T("Der Server antwortet nicht.");
        Disconnect();
        return false;
    }
    if (!channel_->OpenMessage(frame, text)) {
        error = T("Die Gegenstelle konnte sich nicht als der erwartete KVN-Server ausweisen.");
        Disconnect();
        return false;
    }
    // Parsed without exceptions: broken JSON gives a discarded value instead of throwing out of
    // the login.
    const nlohmann::json msg = nlohmann::json::parse(text, nullptr, false);
    const std::string mt = JStr(msg, "mt");
    if (mt == "login-2fa") {
        // The first request for a code leaves error empty, since nothing has gone wrong yet. Only
        // a further one marked "retry", after a code was sent, says that the code was wrong.
        error = awaitingCode_ && JBool(msg, "retry") ? T("Der Code stimmt nicht.") : std::string();
        awaitingCode_ = true;
        return false;
    }
    awaitingCode_ = false;
    if (mt != "login-ok") {
        error = T(JStr(msg, "reason", "Anmeldung abgelehnt."));
        Disconnect();
        return false;
    }
    {
        std::lock_guard lock(dataLock_);
        // The name the server gives wins over the typed one.
        user_ = JStr(msg, "user", assumedUser);
        role_ = JStr(msg, "role");
        lostReason_.clear();
    }
    ApplyLoginInfo(msg);
    ApplyUpdateOffer(msg);
    error.clear();
    needsSetup_ = false;
    // Both ticks start afresh; values left from an earlier connection would make the first Poll
    // see a silence longer than SilenceMs.
    lastRecvTick_ = lastPingTick_ = Now();
    loggedIn_ = true;
    ws_->Deadline = 0;
    reader_ = std::make_unique<TKvnThread>();
    if (!reader_->Start([this] { ReaderLoop(); })) {
        // Dropped before Disconnect, which would otherwise join a thread that never started.
        reader_.reset();
        error = T("Fehler im Empfang: ") + "thread";
        Disconnect();
        return false;
    }
    return true;
}

// Runs before loggedIn_ is set, so whoever sees the client logged in also sees the data of this
// login. The rights go back to 0 here so that those of the previous user do not carry over.
void TTechClient::ApplyLoginInfo(const nlohmann::json& msg) {
    if (const nlohmann::json* policy = JObject(msg, "policy")) ApplyPolicy(*policy);
    const nlohmann::json* need = JObject(msg, "need");
    {
        std::lock_guard lock(dataLock_);
        techUrl_ = TrimBlanksAndControls(JStr(msg, "techUrl"));
        serverName_ = TrimBlanksAndControls(JStr(msg, "serverName"));
        serverNameOwn_ = TrimBlanksAndControls(JStr(msg, "serverNameOwn"));
        serverLang_ = TrimBlanksAndControls(JStr(msg, "serverLang"));
        lanDirect_ = JBool(msg, "lanDirect");
        needWhy_ = need ? JStr(*need, "why") : std::string();
    }
    ownTfa_ = JBool(msg, "tfa");
    credRight_ = 0;
    credTfa_ = false;
    cfgRight_ = 0;
    needPassword_ = need && JBool(*need, "pass");
    needTotp_ = need && JBool(*need, "totp");
    vault_->ResetAtLogin();
}

// All or nothing: if the second of three files is unusable, the whole offer is dropped, since a
// partial update must not be installed. A login without an offer also replaces the one of an
// earlier login by an empty one.
void TTechClient::ApplyUpdateOffer(const nlohmann::json& msg) {
    TUpdateFileArray files;
    std::string version, mainFile;
    const nlohmann::json* update = JObject(msg, "update");
    const nlohmann::json* list = update ? JArray(*update, "files") : nullptr;
    bool valid = list && !list->empty();
    if (valid) {
        for (const nlohmann::json& element : *list) {
            TUpdateFile file;
            if (!ParseUpdateFile(element, file, kMaxCheckedFileSize)) {
                valid = false;
                break;
            }
            files.push_back(std::move(file));
        }
    }
    if (valid) {
        // update cannot be null here, because valid requires a list that was found inside it.
        version = JStr(*update, "ver");
        mainFile = JStr(*update, "main", "kvnclient.exe");
        valid = IsSafeFileName(mainFile);  // it is started after the update; no path may hide in it
    }
    if (!valid) {
        version.clear();
        mainFile.clear();
        files.clear();
    }
    std::lock_guard lock(dataLock_);
    clientUpdate_ = {version, mainFile, std::move(files)};
}

void TTechClient::Disconnect() {
    loggedIn_ = false;
    {
        std::lock_guard lock(dataLock_);
        serverName_.clear();
        serverNameOwn_.clear();
        serverLang_.clear();
        custlogDays_ = -1;
    }
    // Requests sent just before still go out, unless the line is stuck.
    if (sender_) sender_->FlushMessages(kFlushOnDisconnectMs);
    {
        std::lock_guard lock(sendLock_);
        if (ws_) ws_->Close();  // a waiting read or send gives up
    }
    // The local connections end before the reader is waited for: it may be waiting for a slow
    // local program to take tunnel bytes, and gives up once that connection is gone.
    tunnels_->EndAll();
    if (reader_) {
        reader_->Join();
        reader_.reset();
    }
    if (sender_) sender_->Stop();  // from here on its queues refuse everything
    tunnels_->SetSender(nullptr);
    TForwardList started, stopping;
    {
        std::lock_guard lock(dataLock_);
        for (auto& [key, forward] : forwards_) stopping.push_back(std::move(forward));
        forwards_.clear();
        openTargets_.clear();
        rowPorts_.clear();
        servedInput_.reset();
        portsExhausted_ = false;
        customers_.clear();
        pairs_.clear();
        ++listsRevisions_.targets;
        ++listsRevisions_.customers;
        ++listsRevisions_.pairs;
    }
    stateParser_->Forget();  // the reader has ended
    PassForwards(started, stopping);
    std::lock_guard lock(sendLock_);
    sender_.reset();  // the poller may hold it for the rest of a pass; it touches nothing then
    channel_.reset();
    ws_.reset();
}

// Has to be called regularly while logged in, as nothing else here sends pings or notices silence.
// With the default times a ping goes out every 20 seconds and the line counts as dead after more
// than 60 without a message.
void TTechClient::Poll() {
    if (!loggedIn_) return;
    const int64_t now = Now();
    if (now - lastPingTick_ >= timeouts_.PingMs) {
        // Noted before sending, so a ping that fails is tried again after a full interval and not
        // at every call.
        lastPingTick_ = now;
        SendMessage(R"({"mt":"ping"})");
    }
    if (now - lastRecvTick_ > timeouts_.SilenceMs) {
        ConnectionLost(T("Der Server antwortet nicht mehr."));
        std::lock_guard lock(sendLock_);
        // Closing ends a read the reader may be stuck in. The objects stay until Disconnect frees
        // them, which also joins the reader.
        if (ws_) ws_->Close();
    }
}

// The lock is held during the call because Disconnect frees sender_ under the same lock. Without a
// connection the result is false.
bool TTechClient::SendMessage(const std::string& text) {
    std::lock_guard lock(sendLock_);
    return sender_ && sender_->SendMessage(text);
}

bool TTechClient::SendJson(const nlohmann::ordered_json& message) {
    std::string text;
    try {
        // The text is built before sendLock_ is taken, so a large message does not hold up other
        // senders.
        text = message.dump();
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
    return SendMessage(text);
}

// Tunnel bytes go into a queue of their own in the sender; false means they were not accepted.
bool TTechClient::SendData(int32_t sid, const std::string& bytes) {
    std::lock_guard lock(sendLock_);
    return sender_ && sender_->QueueTunnelData(sid, bytes);
}

// The first character carries the outcome and is cut off: "+Saved" gives true and "Saved". An
// empty entry counts as a failure without text.
bool TTechClient::TakeNotice(bool& ok, std::string& text) {
    std::string entry;
    {
        std::lock_guard lock(dataLock_);
        if (!results_.TakeFirst(entry)) return false;
    }
    ok = !entry.empty() && entry[0] == '+';
    text = entry.empty() ? std::string() : entry.substr(1);
    return true;
}

// Takes the first result in the mailbox, whichever request it belongs to. The mailbox is looked at
// before the limit, so a limit of 0 still checks once; 120 checks at 0, 50, 100 and 150 ms.
bool TTechClient::WaitResult(bool& ok, std::string& text, int64_t limitMs) {
    for (int64_t waited = 0;; waited += 50) {
        if (TakeNotice(ok, text)) return true;
        // Checked after the mailbox, so a result that came in just before the connection was lost
        // is still delivered.
        if (waited >= limitMs || !loggedIn_) break;
        Sleep(50);
    }
    ok = false;
    text = T("Der Server antwortet nicht.");
    return false;
}

bool TTechClient::TakeLog(std::vector<std::string>& lines) {
    std::lock_guard lock(dataLock_);
    return serverLog_.TakeAll(lines);
}

// Takes dataLock_, which is not recursive: code that already holds it must push to serverLog_
// directly or it would block itself.
void TTechClient::AppendLog(const std::string& line) {
    std::lock_guard lock(dataLock_);
    serverLog_.Push(line);
}

// The return value is copied before the lock is released, so callers get their own snapshot. Two
// calls in a row may show different states; GetLists is there for lists that have to match.
#define KVN_LOCKED_GETTER(Type, Name, field) \
    Type TTechClient::Name() const {         \
        std::lock_guard lock(dataLock_);     \
        return field;                        \
    }
KVN_LOCKED_GETTER(std::string, LostReason, lostReason_)
KVN_LOCKED_GETTER(std::string, User, user_)
KVN_LOCKED_GETTER(std::string, Role, role_)
KVN_LOCKED_GETTER(std::string, ServerVersion, serverVersion_)
KVN_LOCKED_GETTER(std::string, NeedWhy, needWhy_)
KVN_LOCKED_GETTER(TUpdateOffer, ClientUpdateOffer, clientUpdate_)
KVN_LOCKED_GETTER(TTechCustomerArray, GetCustomers, customers_)
KVN_LOCKED_GETTER(TPairInfoArray, GetPairs, pairs_)
KVN_LOCKED_GETTER(TTechUserArray, GetUsers, users_)
KVN_LOCKED_GETTER(TPolicy, GetPolicy, policy_)
KVN_LOCKED_GETTER(TUpdateFileArray, GetApps, apps_)
KVN_LOCKED_GETTER(TTechStats, GetStats, stats_)
KVN_LOCKED_GETTER(TTechProxy, GetProxy, proxy_)
KVN_LOCKED_GETTER(std::string, GetServerName, serverName_)
KVN_LOCKED_GETTER(std::string, GetServerNameOwn, serverNameOwn_)
KVN_LOCKED_GETTER(std::string, GetServerLang, serverLang_)
KVN_LOCKED_GETTER(std::string, GetTechUrl, techUrl_)
KVN_LOCKED_GETTER(bool, GetLanDirect, lanDirect_)
KVN_LOCKED_GETTER(int32_t, GetCustlogDays, custlogDays_)
#undef KVN_LOCKED_GETTER

}  // namespace kvn
