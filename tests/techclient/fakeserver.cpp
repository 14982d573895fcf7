/*
 * Plays the server end of an encrypted WebSocket session so that client tests can script its
 * answers. TFakeServer wraps the connection of its peer in a TFakeSession and hands it to the
 * script. The script has to call Hello first and see it succeed, because Hello creates the
 * channel_ that the sealing and opening methods dereference. Sealed text goes out through SendRaw,
 * and incoming text starts in ReadText.
 */
#include "fakeserver.h"

#include "kvncryptb/securechannel.h"
#include "kvncryptb/x25519.h"

namespace kvntest {

namespace {

const std::string kStaticPriv = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";

}  // namespace

std::string TFakeSession::StaticPublicKey() {
    return kvn::X25519PublicHex(kStaticPriv);
}

bool TFakeSession::ReadText(std::string& text) {
    kvn::TWsFrame frame;
    while (conn_.ReadFrame(frame)) {
        // Frames of other kinds are skipped, so a true result means that a text frame was read.
        if (frame.Opcode == kvn::kWsText) {
            text = frame.Payload;
            return true;
        }
        if (frame.Opcode == kvn::kWsClose) return false;
    }
    return false;
}

bool TFakeSession::Hello(bool setup) {
    std::string hello;
    if (!conn_.Upgrade() || !ReadText(hello)) return false;
    kvn::TServerHelloResult result;
    if (!kvn::AnswerClientHello(hello, {kStaticPriv, "9.9.9", setup}, result)) return false;
    channel_ = std::move(result.Channel);
    return conn_.SendFrame(kvn::kWsText, result.Reply);
}

bool TFakeSession::Send(const nlohmann::json& message) {
    return SendRaw(channel_->SealMessage(message.dump()));
}

bool TFakeSession::SendRaw(const std::string& text) {
    return conn_.SendFrame(kvn::kWsText, text);
}

bool TFakeSession::SendData(int32_t sid, const std::string& bytes) {
    return SendRaw(channel_->SealData(sid, bytes));
}

bool TFakeSession::ReceiveAny(std::string& text, int32_t& sid, std::string& data) {
    std::string frame;
    if (!ReadText(frame)) return false;
    text.clear();
    data.clear();
    // A leading 'D' marks tunnel data; only then is sid written, and text stays empty.
    if (frame.empty() || frame[0] != 'D') return channel_->OpenMessage(frame, text);
    std::string_view opened;
    if (!channel_->OpenData(frame, sid, opened)) return false;
    data = opened;
    return true;
}

bool TFakeSession::ReceiveText(std::string& text) {
    int32_t sid;
    std::string data;
    do {
        // A data frame leaves text empty, which is what keeps the loop reading.
        if (!ReceiveAny(text, sid, data)) return false;
    } while (text.empty());
    return true;
}

bool TFakeSession::Receive(nlohmann::json& message) {
    std::string text;
    if (!ReceiveText(text)) return false;
    LastText = text;
    // With exceptions off, bad JSON gives a discarded value, which is_object turns into false.
    message = nlohmann::json::parse(text, nullptr, false);
    return message.is_object();
}

bool TFakeSession::ReceiveRequest(nlohmann::json& message) {
    // Receive lets only objects through, which value() needs.
    do {
        if (!Receive(message)) return false;
    } while (message.value("mt", "") == "ping");
    return true;
}

TFakeServer::TFakeServer(std::function<void(TFakeSession&)> script, bool tls)
    : tls_(tls),
      peer_(
          [script](TWsPeerConn& conn) {
              TFakeSession session(conn);
              script(session);
          },
          tls) {}

std::string TFakeServer::Url() const {
    return std::string(tls_ ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(peer_.Port()) + "/kvn-tech";
}

}  // namespace kvntest
