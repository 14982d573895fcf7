// The reader thread: receives every server message, opens it and files what it carries.
#include <exception>
#include <span>
#include <vector>

#include "kvncryptb/securechannel.h"
#include "kvnlang/kvnlang.h"
#include "kvnnet/wsconn.h"
#include "platform/tick.h"
#include "techclient/formatting.h"
#include "techclient/jsonread.h"
#include "techclient/statereader.h"
#include "techclient/techclient.h"
#include "techclient/tunnelpoller.h"

namespace kvn {

namespace {

// Most bytes gathered for one local write.
constexpr size_t kLocalWriteBytes = 256 * 1024;
// The usual largest tunnel chunk; larger ones work too, they only make the buffer grow.
constexpr size_t kMaxDataFrameBytes = 12000;
// Most frames taken from the receive buffer at once: tunnel data frames among them have their tags
// computed together.
constexpr size_t kMostFramesAtOnce = 64;

}  // namespace

void TTechClient::ReaderLoop() {
    std::string pending;  // tunnel data for pendingSid not yet written to its local socket
    pending.reserve(kLocalWriteBytes + kMaxDataFrameBytes);
    int32_t pendingSid = 0;
    // Frames of one tunnel that arrive back to back reach its local socket in one write.
    auto flush = [&] {
        if (!pending.empty()) tunnels_->Deliver(pendingSid, pending);
        pending.clear();
    };
    const auto take = [&](int32_t sid, std::string_view bytes) {
        if (sid != pendingSid) flush();
        pendingSid = sid;
        pending.append(bytes);
        if (pending.size() >= kLocalWriteBytes) flush();
    };
    const auto isData = [](std::string_view frame) { return !frame.empty() && frame[0] == 'D'; };
    // Opens and files the frames of one receive in order; false at the first that does not open.
    std::string text;
    const auto handle = [&](std::span<const std::string_view> frames) {
        for (size_t at = 0; at < frames.size();) {
            if (isData(frames[at])) {
                size_t end = at + 1;
                while (end < frames.size() && isData(frames[end])) ++end;
                if (channel_->OpenDataFrames(frames.subspan(at, end - at), take) != end - at) return false;
                at = end;
                continue;
            }
            flush();  // a "close" for the tunnel comes after its data
            // A large message is opened where it was received, so it needs no second buffer. With
            // room after the opened text a state message is parsed in place; the text is shorter
            // than its frame, so a large one has that room already. Only the largest message so
            // far makes a buffer grow.
            std::string* own = ws_->OwnStorage(frames[at]);
            if (own ? !channel_->OpenMessageInPlace(*own) : !channel_->OpenMessage(frames[at], text))
                return false;
            std::string& opened = own ? *own : text;
            opened.reserve(opened.size() + kStateTextPadding);
            Dispatch(opened);
            ++at;
        }
        return true;
    };
    try {
        std::vector<std::string_view> frames;
        while (true) {
            if (!ws_->ReceiveMessages(frames, kMostFramesAtOnce)) {
                flush();
                ConnectionLost(T("Die Verbindung zum Server wurde getrennt."));
                return;
            }
            lastRecvTick_ = static_cast<int64_t>(TickMs());
            if (!handle(frames)) break;
            if (!ws_->HasFrameBuffered()) flush();
        }
        flush();
        ConnectionLost(T("Eine Nachricht vom Server war nicht korrekt gesichert - Verbindung abgebrochen."));
    } catch (const std::exception& e) {
        ConnectionLost(T("Fehler im Empfang: ") + e.what());
    }
}

void TTechClient::ConnectionLost(const std::string& reason) {
    if (loggedIn_.exchange(false)) {
        std::lock_guard lock(dataLock_);
        lostReason_ = reason;
    }
    CloseAllConns();
}

void TTechClient::Dispatch(const std::string& text) {
    // The large state messages take the fast path; the rest, and whatever it refuses, this one.
    TStateLists lists;
    if (nlohmann::json rest; ReadStateMessage(*stateParser_, text, lists, rest)) {
        ApplyState(std::move(lists), rest);
        return;
    }
    const nlohmann::json msg = nlohmann::json::parse(text);  // invalid JSON ends the connection
    if (!msg.is_object()) return;
    const std::string mt = JStr(msg, "mt");
    if (mt == "state") {
        ApplyState(msg);
    } else if (mt == "opened" || mt == "close") {
        DispatchTunnel(mt, msg);
    } else if (mt == "login-ok") {
        ApplyLoginInfo(msg);
    } else if (mt == "me") {
        ownTfa_ = JBool(msg, "tfa");
    } else if (mt == "me-cred") {
        credRight_ = JInt(msg, "right");
        credTfa_ = JBool(msg, "tfa");
        cfgRight_ = JInt(msg, "cfg");
        vault_->SendDeviceHello();  // the server learns this PC's key at every login
    } else if (mt == "zk") {
        vault_->ApplyZk(msg);
    } else if (mt == "cred") {
        vault_->FileCred(msg);
    } else if (mt == "zk-reply") {
        vault_->FileZkReply(text, msg);
    } else if (mt == "custlog" || mt == "custlog-removed") {
        std::lock_guard lock(dataLock_);
        custlogRaw_ = text;
        ++custlogSeq_;
    } else if (mt == "proxy-status") {
        std::lock_guard lock(dataLock_);
        proxyStatusRaw_ = text;
        ++proxyStatusSeq_;
    } else if (mt == "totp-secret") {
        std::lock_guard lock(dataLock_);
        totpSecret_ = JStr(msg, "secret");
        totpUri_ = JStr(msg, "uri");
        totpArrived_ = true;
    } else if (mt == "upd-data") {
        transfers_->TakeChunk(msg);
    } else if (mt == "backup-data") {
        transfers_->TakeBackup(msg);
    } else if (mt == "result") {
        std::lock_guard lock(dataLock_);
        results_.Push((JBool(msg, "ok") ? "+" : "-") + JStr(msg, "text"));
    } else if (mt == "error") {
        AppendLog(ClockTime() + "  Server: " + JStr(msg, "text"));
    }
}

void TTechClient::DispatchTunnel(const std::string& mt, const nlohmann::json& msg) {
    if (mt == "close")
        tunnels_->ServerClose(JInt(msg, "sid"));
    else
        tunnels_->Opened(JInt(msg, "sid"));
}

void TTechClient::CloseAllConns() {
    tunnels_->CloseAll();
}

}  // namespace kvn
