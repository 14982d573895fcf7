#include "kvncryptb/securechannel.h"

#include <charconv>
#include <cstring>
#include <utility>

#include "kvncryptb/base64.h"
#include "kvncryptb/hex.h"

namespace kvn {

namespace {

constexpr size_t kTagChars = 32;  // hex of the first 16 bytes of the MAC
constexpr size_t kSidSize = 4;

std::string Key(std::string_view secret, std::string_view label, std::string_view suffix) {
    const TDigest key = THmacSha256(secret).Mac({label, suffix});
    return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

// Bytes 4-11 carry the frame number; bytes 12-15 count the blocks within the frame.
TAesBlock CounterBlock(int64_t n) {
    TAesBlock block{};
    const auto value = static_cast<uint64_t>(n);
    for (int i = 0; i < 8; ++i) block[11 - i] = static_cast<uint8_t>(value >> (8 * i));
    return block;
}

std::string FrameTag(THmacSha256& mac, char kind, int64_t n, std::string_view payload) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    const TDigest digest = mac.Mac({std::string_view(digits, static_cast<size_t>(end - digits)),
                                    kind == 'D' ? std::string_view("|D|") : std::string_view("|"), payload});
    return HexEncode(digest.data(), kTagChars / 2);
}

const uint8_t* Bytes(std::string_view s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

}  // namespace

TChannelKeys::~TChannelKeys() {
    for (std::string* key : {&EncApp, &MacApp, &EncSrv, &MacSrv}) Wipe(*key);
}

TChannelKeys DeriveChannelKeys(std::string_view secretHex, std::string_view clientPubHex,
                               std::string_view serverPubHex) {
    std::string secret = HexDecode(secretHex);
    std::string suffix;
    suffix.append("|").append(clientPubHex).append("|").append(serverPubHex);
    TChannelKeys keys{Key(secret, "KVN-enc-app", suffix), Key(secret, "KVN-mac-app", suffix),
                      Key(secret, "KVN-enc-srv", suffix), Key(secret, "KVN-mac-srv", suffix)};
    Wipe(secret);
    return keys;
}

std::string ChannelSecret(std::string_view dh1Hex, std::string_view dh2Hex, std::string_view clientPubHex,
                          std::string_view serverPubHex, std::string_view serverStaticPubHex) {
    std::string message = "KVN-tech-v1|";
    for (std::string_view part : {dh2Hex, clientPubHex, serverPubHex}) message.append(part).append("|");
    message.append(serverStaticPubHex);
    std::string secret = HmacHex(dh1Hex, message);
    Wipe(message);
    return secret;
}

std::string ServerFingerprint(std::string_view serverStaticPubHex) {
    return GroupedCode(Sha256Hex(HexDecode(serverStaticPubHex)));
}

TSecureChannel::TSecureChannel(std::string_view secretHex, std::string_view clientPubHex,
                               std::string_view serverPubHex, bool isApp)
    : TSecureChannel(DeriveChannelKeys(secretHex, clientPubHex, serverPubHex), isApp) {}

TSecureChannel::TSecureChannel(const TChannelKeys& keys, bool isApp)
    : sendKey_(isApp ? keys.EncApp : keys.EncSrv),
      receiveKey_(isApp ? keys.EncSrv : keys.EncApp),
      sendMac_(isApp ? keys.MacApp : keys.MacSrv),
      receiveMac_(isApp ? keys.MacSrv : keys.MacApp) {}

std::string TSecureChannel::SealMessage(std::string_view text) {
    std::string frame;
    Seal('E', {}, text, frame);
    return frame;
}

std::string TSecureChannel::SealData(int32_t sid, std::string_view data) {
    std::string frame;
    SealDataAppend(sid, data, frame);
    return frame;
}

size_t TSecureChannel::SealedDataSize(size_t dataSize) {
    return 1 + kTagChars + (kSidSize + dataSize + 2) / 3 * 4;
}

void TSecureChannel::SealDataAppend(int32_t sid, std::string_view data, std::string& out) {
    const auto value = static_cast<uint32_t>(sid);
    const char head[kSidSize] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                                 static_cast<char>(value >> 8), static_cast<char>(value)};
    Seal('D', std::string_view(head, kSidSize), data, out);
}

bool TSecureChannel::OpenMessage(std::string_view frame, std::string& text) {
    text.clear();
    if (!Open('E', frame, text)) return false;
    ++receiveCounter_;
    return true;
}

bool TSecureChannel::OpenData(std::string_view frame, int32_t& sid, std::string_view& data) {
    sid = 0;
    data = {};
    if (!Open('D', frame, openPlain_) || openPlain_.size() < kSidSize) return false;
    const uint8_t* p = Bytes(openPlain_);
    sid = static_cast<int32_t>(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
    data = std::string_view(openPlain_).substr(kSidSize);
    ++receiveCounter_;
    return true;
}

// Appends the frame to out; nothing only when the crypto library fails, and the counter then stays.
void TSecureChannel::Seal(char kind, std::string_view head, std::string_view body, std::string& out) {
    const int64_t n = sendCounter_;
    sealCipher_.resize(head.size() + body.size());
    auto* cipher = reinterpret_cast<uint8_t*>(sealCipher_.data());
    if (!sendKey_.Start(CounterBlock(n)) || !sendKey_.Apply(Bytes(head), cipher, head.size()) ||
        !sendKey_.Apply(Bytes(body), cipher + head.size(), body.size()))
        return;
    const size_t start = out.size();
    out.append(1 + kTagChars, kind);
    Base64Append(sealCipher_, out);
    const std::string tag = FrameTag(sendMac_, kind, n, std::string_view(out).substr(start + 1 + kTagChars));
    out.replace(start + 1, kTagChars, tag);
    ++sendCounter_;
}

// Checks the tag for the next receive number, then decrypts; the caller advances the counter.
bool TSecureChannel::Open(char kind, std::string_view frame, std::string& plain) {
    if (frame.size() < 1 + kTagChars || frame[0] != kind) return false;
    const std::string_view payload = frame.substr(1 + kTagChars);
    const int64_t n = receiveCounter_;
    if (!ConstTimeEqual(frame.substr(1, kTagChars), FrameTag(receiveMac_, kind, n, payload))) return false;
    Base64Decode(payload, plain);
    auto* p = reinterpret_cast<uint8_t*>(plain.data());
    if (!receiveKey_.Start(CounterBlock(n)) || !receiveKey_.Apply(p, p, plain.size())) {
        plain.clear();
        return false;
    }
    return true;
}

}  // namespace kvn
