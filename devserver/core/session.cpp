/*
 * Runs one technician connection: WebSocket upgrade, hello, then a loop that opens sealed frames
 * and passes them to the tunnels or to a request handler. Replies, states and tunnel data from
 * other threads meet in SendFrames, where sendLock_ keeps sealing and sending in one order.
 * stateLock_ guards the login data and is not held while sending, and liveLock_ decides whether
 * the stream may still be closed. A login goes through CompleteLogin, after which SendState starts
 * to deliver; Run also does the whole teardown, whose order matters.
 */
#include "devserver/core/session.h"

#include <algorithm>
#include <cstdio>

#include "devserver/core/handlers.h"
#include "devserver/core/server.h"
#include "devserver/store/timetext.h"
#include "kvncryptb/hello.h"
#include "kvncryptb/hex.h"
#include "kvnnet/wsframe.h"
#include "platform/tick.h"

namespace kvn::dev {

namespace {

// Covers the upgrade and the hello together, since Run sets this deadline once for both.
constexpr uint64_t kHelloMs = 20000;
// Without a message for this long a connection is given up; logged-in clients ping every 20 s.
constexpr uint64_t kIdleBeforeLoginMs = 60000;
constexpr uint64_t kIdleLoggedInMs = 120000;
// Until login a message is small (hello, login, set-up), so connections nobody has logged in on
// cannot hold much memory however many there are.
constexpr int64_t kMaxMessageBeforeLogin = 64 * 1024;
// Recent log lines a technician gets at login.
constexpr size_t kLogAtLogin = 20;

}  // namespace

TTechSession::TTechSession(TDevServer& server, TSocket socket, ssl_st* tls)
    : server_(server), stream_(socket, tls), ws_(stream_), tunnels_(*this, server.Traffic()) {}

// Run closes the tunnels as well; this covers a session whose Run was never called.
TTechSession::~TTechSession() {
    tunnels_.CloseAll();
    Wipe(pendingSecret_);
}

void TTechSession::Run() {
    stream_.Deadline = TickMs() + kHelloMs;
    try {
        if (ws_.AcceptUpgrade(TDevServer::kPath) && Hello()) {
            if (statePush_.Start())
                Receive();
            else
                server_.Print("connection ended: no thread for its states");
        }
    } catch (const std::exception& e) {
        // Only the random source throws (making a key); the connection cannot go on without it.
        server_.Print(std::string("connection ended: ") + e.what());
    }
    Drop();
    statePush_.Stop();  // after Drop: a send in progress fails at once
    tunnels_.CloseAll();
    {
        // From here on Drop leaves the stream alone. Because Drop checks the flag under the same
        // lock, a Drop on another thread has either finished closing or does nothing.
        std::lock_guard<std::mutex> guard(liveLock_);
        finished_ = true;
    }
    // Waits out a send in progress; later ones see finished_.
    { std::lock_guard<std::mutex> guard(sendLock_); }
    if (LoggedIn()) server_.Log(User() + " hat sich abgemeldet.");
}

// Only closes the stream and waits for nothing, so any thread may call it; the session's own
// thread then leaves its receive loop and cleans up in Run.
void TTechSession::Drop() {
    std::lock_guard<std::mutex> guard(liveLock_);
    if (!finished_) stream_.Close();
}

bool TTechSession::Hello() {
    std::string text;
    if (!ws_.ReceiveMessage(text, kMaxMessageBeforeLogin)) return false;
    TServerHelloResult hello;
    if (!server_.AnswerHello(text, hello)) return false;
    // Printed for people and tests; whatever the peer sent cannot start a line of its own.
    std::string version = hello.ClientVersion.substr(0, 40);
    for (char& c : version)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
    server_.Print("hello ver " + version);
    // The reply goes out in the clear, before there is a channel. Until channel_ is set below,
    // SendFrames counts as failed and drops the connection.
    if (!ws_.SendText(hello.Reply)) return false;
    std::lock_guard<std::mutex> guard(sendLock_);
    channel_ = std::move(hello.Channel);
    return true;
}

void TTechSession::Receive() {
    std::string text;
    for (;;) {
        const bool loggedIn = LoggedIn();
        // Renewed before each message, so the longer limit and the larger message size apply from
        // the first message after login.
        stream_.Deadline = TickMs() + (loggedIn ? kIdleLoggedInMs : kIdleBeforeLoginMs);
        if (!ws_.ReceiveMessage(text, loggedIn ? TWsServerConn::kMaxMessage : kMaxMessageBeforeLogin)) return;
        if (text.starts_with("D")) {
            int32_t sid = 0;
            std::string_view data;
            // The frame is opened even before login, where its data is then discarded; one that
            // does not open ends the connection, as with messages below.
            if (!channel_->OpenData(text, sid, data)) return;
            if (LoggedIn() && !data.empty()) tunnels_.Write(sid, data);
            continue;
        }
        std::string plain;
        if (!channel_->OpenMessage(text, plain)) return;
        Dispatch(plain);
    }
}

void TTechSession::Dispatch(const std::string& text) {
    // The false turns parse exceptions off; bad JSON yields a discarded value instead. The checks
    // that follow go from shape to known type to login to open duties, so a handler can rely on
    // all of them.
    nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return SendError("Fehlerhafte Nachricht: kein JSON-Objekt.");
    auto mt = message.find("mt");
    if (mt == message.end() || !mt->is_string()) return SendError("Fehlerhafte Nachricht: \"mt\" fehlt.");
    const std::string type = mt->get<std::string>();
    const THandlerEntry* entry = ServerHandlers().Find(type);
    if (entry == nullptr) return SendError("Unbekannte Anfrage: " + type);
    if (entry->needsLogin && !LoggedIn()) return SendError("Nicht angemeldet: " + type);
    if (NeedOpen() && !entry->servedWhileNeed)
        return SendResult(false, "Erst ein neues Passwort setzen bzw. den zweiten Faktor einrichten.");
    try {
        // A handler may read members without checking them first: a missing one or a wrong type
        // throws a JSON exception and becomes an error reply. Other exceptions pass on to Run and
        // end the connection.
        entry->handler(*this, message);
    } catch (const nlohmann::json::exception&) {
        SendError("Fehlerhafte Anfrage: " + type);
    }
}

// While the server is silent this reports success without calling seal, so the channel does not
// move on for frames that are not sent. Otherwise a failure to seal or send drops the connection,
// since the two ends could no longer agree on what was sent.
bool TTechSession::SendFrames(const std::function<bool(TSecureChannel&, std::string&)>& seal) {
    if (server_.Silent()) return true;
    bool ok;
    {
        // Sealing and sending share one hold of the lock, so frames leave in the order they were
        // sealed; batch_ is a reused buffer under the same lock.
        std::lock_guard<std::mutex> guard(sendLock_);
        if (finished_) return false;
        batch_.clear();
        ok = channel_ != nullptr && seal(*channel_, batch_) && ws_.SendFrames(batch_);
    }
    if (!ok) Drop();
    return ok;
}

bool TTechSession::SendFrame(const std::function<std::string(TSecureChannel&)>& seal) {
    return SendFrames([&seal](TSecureChannel& channel, std::string& batch) {
        WsAppendFrame(batch, kWsText, seal(channel), false);
        return true;
    });
}

bool TTechSession::Send(const nlohmann::json& message) {
    // Invalid UTF-8 is replaced, because by default dump would throw on it.
    std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return SendFrame([&text](TSecureChannel& channel) { return channel.SealMessage(text); });
}

void TTechSession::SendResult(bool ok, const std::string& text) {
    Send({{"mt", "result"}, {"ok", ok}, {"text", text}});
}

void TTechSession::SendError(const std::string& text) {
    Send({{"mt", "error"}, {"text", text}});
}

void TTechSession::SendState(const nlohmann::json& common) {
    // Copied because the log lines added below differ from session to session.
    nlohmann::json state = common;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        if (!loggedIn_ || needOpen_) return;
        // Taking the lines and moving the cursor under stateLock_ keeps two concurrent states from
        // carrying the same line. The send itself waits until the lock is free, so a slow peer
        // does not block LoggedIn() or User().
        state["log"] = server_.ServerLog().Since(logCursor_);
    }
    Send(state);
}

bool TTechSession::SendBrokenFrame() {
    // A well-formed message frame with a tag of zeros: it cannot open, and the counter stays.
    return SendFrame([](TSecureChannel&) { return "E" + std::string(32, '0') + "e30="; });
}

bool TTechSession::SendTunnelData(int32_t sid, std::string_view data) {
    if (server_.Silent()) return false;  // the tunnel ends; nothing reaches the technician anyway
    // All frames for data are collected in one batch and sent together; the callback writes the
    // WebSocket head for each size it is given.
    return SendFrames([sid, data](TSecureChannel& channel, std::string& batch) {
        return channel.SealDataFrames(
            sid, data, TTunnelSet::kPiece, batch,
            [](std::string& out, size_t size) { WsAppendFrameHead(out, kWsText, size); });
    });
}

void TTechSession::SendTunnelClose(int32_t sid) {
    Send({{"mt", "close"}, {"sid", sid}});
}

void TTechSession::CustomerTunnelOpened(int32_t tid, const std::string& cid, const std::string& customer,
                                        const std::string& service) {
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        customerTunnels_[tid] = {cid, customer, UnixNowMs()};
    }
    // Must stay outside the block above: User() takes stateLock_ itself, and a std::mutex cannot
    // be locked twice by one thread.
    server_.LogCustomerEvent(cid, customer, "verbindung", User(), "Ziel " + service + " geöffnet");
}

void TTechSession::CustomerTunnelsEnded(int32_t tid) {
    TCustomerTunnels ended;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        auto it = customerTunnels_.find(tid);
        // A second call for the same tunnel finds no entry, so its end is logged once.
        if (it == customerTunnels_.end()) return;
        ended = std::move(it->second);
        customerTunnels_.erase(it);
    }
    // A clock set back would give a negative time, which becomes 0. For example, 3725400 ms are
    // 3725 s and print as "1:02:05".
    const int64_t seconds = std::max<int64_t>(0, (UnixNowMs() - ended.since) / 1000);
    char duration[32];
    std::snprintf(duration, sizeof duration, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    server_.LogCustomerEvent(ended.cid, ended.customer, "verbindung", User(),
                             std::string("Verbindung beendet (Dauer ") + duration + ")");
}

void TTechSession::AwaitCode(const std::string& user, const std::string& passwordProblem) {
    std::lock_guard<std::mutex> guard(stateLock_);
    codeUser_ = user;
    codePasswordProblem_ = passwordProblem;
}

bool TTechSession::AwaitingCode(std::string& user, std::string& passwordProblem) const {
    std::lock_guard<std::mutex> guard(stateLock_);
    user = codeUser_;
    passwordProblem = codePasswordProblem_;
    // An empty user name means that no code is awaited; CompleteLogin clears it.
    return !codeUser_.empty();
}

void TTechSession::CompleteLogin(const std::string& user, const std::string& role,
                                 const nlohmann::json& loginOk, const std::string& passwordProblem) {
    // Sent before loggedIn_ is set: SendState stays quiet until then, so at a first login no state
    // can overtake this answer.
    Send(loginOk);
    const nlohmann::json need = loginOk.value("need", nlohmann::json::object());
    bool first;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        // This can run again on a session already logged in. Then only user, role and duties are
        // renewed, without a second log line or a cursor moved back.
        first = !loggedIn_;
        loggedIn_ = true;
        user_ = user;
        role_ = role;
        codeUser_.clear();
        needOpen_ = need.value("pass", false) || need.value("totp", false);
        passwordProblem_ = passwordProblem;
        // Taken before the login is logged, so the first state carries up to 20 earlier lines and
        // this technician's own login line.
        if (first) logCursor_ = server_.ServerLog().Recent(kLogAtLogin);
    }
    if (first) server_.Log(user + " hat sich angemeldet.");
    // While needOpen_ is set, SendState sends nothing.
    server_.SendStateTo(*this);
}

bool TTechSession::NeedOpen() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return needOpen_;
}

std::string TTechSession::NeedPasswordProblem() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return passwordProblem_;
}

void TTechSession::SetPendingSecret(std::string secret) {
    std::lock_guard<std::mutex> guard(stateLock_);
    // Wiped first, since the assignment alone could leave the old secret in memory.
    Wipe(pendingSecret_);
    pendingSecret_ = std::move(secret);
}

std::string TTechSession::PendingSecret() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    // This is a copy that SetPendingSecret and the destructor do not reach; wiping it is up to the
    // caller.
    return pendingSecret_;
}

bool TTechSession::LoggedIn() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return loggedIn_;
}

std::string TTechSession::User() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    // Returned by value, as a later CompleteLogin may replace user_ once the lock is free.
    return user_;
}

void TTechSession::SetLoginFactor(bool given) {
    std::lock_guard<std::mutex> guard(stateLock_);
    loginFactor_ = given;
}

bool TTechSession::LoginFactor() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return loginFactor_;
}

void TTechSession::BindDevice(const std::string& pub, const std::string& device) {
    // Key and name are set under one lock but read by separate getters, so two reads around a new
    // binding can give a mixed pair.
    std::lock_guard<std::mutex> guard(stateLock_);
    devicePub_ = pub;
    deviceName_ = device;
}

std::string TTechSession::DevicePub() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return devicePub_;
}

std::string TTechSession::DeviceName() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return deviceName_;
}

std::string TTechSession::Role() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return role_;
}

}  // namespace kvn::dev
