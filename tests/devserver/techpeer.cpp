/*
 * Drives a server as a client would, in blocking steps on one thread: Connect must succeed first,
 * because it creates the socket and the channel that sealing and opening use. Incoming frames pass
 * through ReadOne, which files tunnel bytes, closed tunnels and the last state into members as a
 * side effect. The waiting methods are loops around it that differ in when they stop, so whatever
 * one of them reads past is gone for later calls, except what those members keep.
 */
#include "techpeer.h"

#include "platform/tick.h"

namespace kvntest {

bool TTechPeer::Connect(uint16_t port, bool secure, const std::string& path) {
    try {
        ws_ = std::make_unique<kvn::TWsConn>("127.0.0.1", port, secure);
    } catch (const std::exception&) {
        return false;
    }
    // One deadline covers the upgrade and the hello together; later reads replace it with their
    // own.
    ws_->Deadline = static_cast<int64_t>(kvn::TickMs()) + 5000;
    std::string error, reply;
    if (!ws_->Handshake("127.0.0.1", path, error)) return false;
    kvn::TClientHello hello = kvn::StartClientHello("2.4.4");
    return ws_->SendText(hello.Text) && ws_->ReceiveMessage(reply) &&
           kvn::FinishClientHello(hello, reply, hello_, error);
}

bool TTechPeer::Send(const nlohmann::json& message) {
    return ws_->SendText(hello_.Channel->SealMessage(message.dump()));
}

bool TTechPeer::SendData(int32_t sid, const std::string& data) {
    return ws_->SendText(hello_.Channel->SealData(sid, data));
}

bool TTechPeer::SendRaw(const std::string& frame) {
    return ws_->SendText(frame);
}

bool TTechPeer::ReadOne(nlohmann::json& message, int64_t deadline) {
    // A data frame also returns true but leaves message null, so callers test is_object() before
    // they look at "mt".
    message = nullptr;
    ws_->Deadline = deadline;
    std::string text;
    if (!ws_->ReceiveMessage(text)) {
        // Overwritten by each failed receive, so a plain timeout sets it back to false.
        failed_ = static_cast<int64_t>(kvn::TickMs()) < deadline;  // ended rather than timed out
        return false;
    }
    if (text.starts_with("D")) {
        int32_t sid = 0;
        std::string_view data;
        if (!hello_.Channel->OpenData(text, sid, data)) return !(failed_ = true);
        data_[sid] += data;
        return true;
    }
    std::string plain;
    if (!hello_.Channel->OpenMessage(text, plain)) return !(failed_ = true);
    message = nlohmann::json::parse(plain);
    if (message.value("mt", "") == "state") lastState_ = message;
    if (message.value("mt", "") == "close") closed_[message.value("sid", 0)] = true;
    return true;
}

bool TTechPeer::Expect(const std::string& type, nlohmann::json& message, int64_t timeoutMs) {
    // Fixed once before the loop, so skipped messages use up the time: with 5000 ms, one skipped
    // after 4000 leaves 1000 for the rest.
    int64_t deadline = static_cast<int64_t>(kvn::TickMs()) + timeoutMs;
    while (ReadOne(message, deadline))
        if (message.is_object() && message.value("mt", "") == type) return true;
    return false;
}

bool TTechPeer::Idle(int64_t timeoutMs) {
    int64_t deadline = static_cast<int64_t>(kvn::TickMs()) + timeoutMs;
    nlohmann::json message;
    while (ReadOne(message, deadline)) {
    }
    return !failed_;
}

bool TTechPeer::ExpectEnd(int64_t timeoutMs) {
    Idle(timeoutMs);
    return failed_;
}

std::string TTechPeer::TunnelData(int32_t sid, size_t count, int64_t timeoutMs) {
    int64_t deadline = static_cast<int64_t>(kvn::TickMs()) + timeoutMs;
    nlohmann::json message;
    // Bytes collected earlier count, and nothing is read if they suffice. The buffer is not
    // emptied, so count is a total since the connection began: after 4 bytes, waiting for 6 more
    // means passing 10.
    while (data_[sid].size() < count && !TunnelClosed(sid) && ReadOne(message, deadline)) {
    }
    return data_[sid];
}

bool TTechPeer::LoginAnswer(nlohmann::json& answer) {
    int64_t deadline = static_cast<int64_t>(kvn::TickMs()) + 5000;
    while (ReadOne(answer, deadline)) {
        std::string mt = answer.is_object() ? answer.value("mt", "") : "";
        if (mt.empty() || mt == "state") continue;
        // True means answered, not accepted: a refusal or "login-2fa" also ends here, and the
        // caller has to check "mt".
        if (mt != "login-ok") return true;
        // While the login asks for a new password or a second factor first, no state comes.
        const nlohmann::json need = answer.value("need", nlohmann::json::object());
        if (need.value("pass", false) || need.value("totp", false)) return true;
        nlohmann::json state;
        return Expect("state", state);
    }
    return false;
}

bool TTechPeer::Login(const std::string& user, const std::string& password, nlohmann::json& answer) {
    return Send({{"mt", "login"}, {"user", user}, {"pass", password}}) && LoginAnswer(answer);
}

bool TTechPeer::Setup(const std::string& code, const std::string& user, const std::string& password,
                      nlohmann::json& answer) {
    return Send({{"mt", "setup"}, {"code", code}, {"user", user}, {"pass", password}}) && LoginAnswer(answer);
}

}  // namespace kvntest
