#include "kvncryptb/securechannel.h"

#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

#include "kvncryptb/base64.h"
#include "kvncryptb/hex.h"

namespace kvn {

namespace {

constexpr size_t kTagChars = 32;  // hex of the first 16 bytes of the MAC
constexpr size_t kSidSize = 4;

// An HMAC under the secret over label and suffix. The label alone tells the four channel keys
// apart, and the full 32-byte MAC becomes the key.
std::string Key(std::string_view secret, std::string_view label, std::string_view suffix) {
    const TDigest key = THmacSha256(secret).Mac({label, suffix});
    return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

// Bytes 4-11 carry the frame number; bytes 12-15 count the blocks within the frame.
TAesBlock CounterBlock(int64_t n) {
    TAesBlock block{};
    const auto value = static_cast<uint64_t>(n);
    // Big-endian: frame 258 puts 2 into byte 11 and 1 into byte 10. Each frame number thus starts
    // its own stretch of key stream.
    for (int i = 0; i < 8; ++i) block[11 - i] = static_cast<uint8_t>(value >> (8 * i));
    return block;
}

// The tag input before the payload: the frame number and the separator of its kind.
class TTagHead {
  public:
    // Frame 7 gives "7|D|" for kind 'D' and "7|" for any other. The longest int64_t takes 20
    // characters with its sign, so with the separator at most 23 of the 24 are used.
    TTagHead(char kind, int64_t n) {
        char* end = std::to_chars(text_, text_ + 20, n).ptr;
        for (char c : kind == 'D' ? std::string_view("|D|") : std::string_view("|")) *end++ = c;
        size_ = static_cast<size_t>(end - text_);
    }
    std::string_view View() const { return {text_, size_}; }

  private:
    char text_[24];
    size_t size_;
};

std::string TagText(const TDigest& mac) {
    return HexEncode(mac.data(), kTagChars / 2);
}

std::string FrameTag(THmacSha256& mac, char kind, int64_t n, std::string_view payload) {
    return TagText(mac.Mac({TTagHead(kind, n).View(), payload}));
}

const uint8_t* Bytes(std::string_view s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// Writes the sid big-endian, so 258 becomes the bytes 0, 0, 1, 2. The returned view points into
// the caller's head, which must outlive it.
std::string_view SidBytes(int32_t sid, char (&head)[kSidSize]) {
    const auto value = static_cast<uint32_t>(sid);
    for (size_t i = 0; i < kSidSize; ++i) head[i] = static_cast<char>(value >> (8 * (kSidSize - 1 - i)));
    return {head, kSidSize};
}

// The sid in front of the bytes of a tunnel data plaintext; false when it is too short for one.
bool SplitData(std::string_view plain, int32_t& sid, std::string_view& data) {
    if (plain.size() < kSidSize) return false;
    const uint8_t* p = Bytes(plain);
    // Widened to unsigned before shifting, so that a top byte of 128 or more does not shift into
    // the sign bit of an int.
    sid = static_cast<int32_t>(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
    // A view into plain, valid only until plain changes.
    data = plain.substr(kSidSize);
    return true;
}

}  // namespace

// Tags of consecutive frames, computed together; kept between runs for the storage.
struct TSecureChannel::TTagRun {
    std::vector<TTagHead> Heads;
    std::vector<TMacInput> Inputs;
    std::vector<TDigest> Macs;
    std::vector<std::pair<size_t, size_t>> Payloads;  // sealing: start and size of each in the output

    void Clear() {
        Heads.clear();
        Inputs.clear();
        Payloads.clear();
    }
    void Add(char kind, int64_t n, std::string_view payload) {
        Heads.emplace_back(kind, n);
        // The head stays empty for now: a TTagHead stores its characters inside itself, so a view
        // taken here would dangle once the vector grows. Compute fills it in.
        Inputs.push_back({{}, payload});
    }
    void Compute(THmacSha256& mac) {
        for (size_t i = 0; i < Heads.size(); ++i)
            Inputs[i].Head = Heads[i].View();  // Heads has stopped moving
        Macs.resize(Inputs.size());
        mac.MacMany(Inputs, Macs);
    }
};

TChannelKeys::~TChannelKeys() {
    for (std::string* key : {&EncApp, &MacApp, &EncSrv, &MacSrv}) Wipe(*key);
}

TChannelKeys DeriveChannelKeys(std::string_view secretHex, std::string_view clientPubHex,
                               std::string_view serverPubHex) {
    std::string secret = HexDecode(secretHex);
    std::string suffix;
    // Both public keys enter each derivation, which ties the keys to this one exchange.
    suffix.append("|").append(clientPubHex).append("|").append(serverPubHex);
    TChannelKeys keys{Key(secret, "KVN-enc-app", suffix), Key(secret, "KVN-mac-app", suffix),
                      Key(secret, "KVN-enc-srv", suffix), Key(secret, "KVN-mac-srv", suffix)};
    Wipe(secret);
    return keys;
}

std::string ChannelSecret(std::string_view dh1Hex, std::string_view dh2Hex, std::string_view clientPubHex,
                          std::string_view serverPubHex, std::string_view serverStaticPubHex) {
    // The message reads "KVN-tech-v1|dh2|client|server|static" and is keyed with dh1, so the
    // secret depends on both agreements and all three public keys. Either end must join them in
    // this order.
    std::string message = "KVN-tech-v1|";
    for (std::string_view part : {dh2Hex, clientPubHex, serverPubHex}) message.append(part).append("|");
    message.append(serverStaticPubHex);
    std::string secret = HmacHex(dh1Hex, message);
    Wipe(message);
    return secret;
}

std::string ServerFingerprint(std::string_view serverStaticPubHex) {
    // Hashes the decoded key bytes, not their hex text.
    return GroupedCode(Sha256Hex(HexDecode(serverStaticPubHex)));
}

TSecureChannel::TSecureChannel(std::string_view secretHex, std::string_view clientPubHex,
                               std::string_view serverPubHex, bool isApp)
    : TSecureChannel(DeriveChannelKeys(secretHex, clientPubHex, serverPubHex), isApp) {}

TSecureChannel::TSecureChannel(const TChannelKeys& keys, bool isApp)
    : sendKey_(isApp ? keys.EncApp : keys.EncSrv),
      receiveKey_(isApp ? keys.EncSrv : keys.EncApp),
      sendMac_(isApp ? keys.MacApp : keys.MacSrv),
      receiveMac_(isApp ? keys.MacSrv : keys.MacApp),
      sealRun_(std::make_unique<TTagRun>()),
      openRun_(std::make_unique<TTagRun>()) {}

TSecureChannel::~TSecureChannel() = default;

std::string TSecureChannel::SealMessage(std::string_view text) {
    std::string frame;
    // If encryption fails, nothing is appended and the caller gets an empty frame.
    Seal('E', {}, text, frame);
    return frame;
}

std::string TSecureChannel::SealData(int32_t sid, std::string_view data) {
    std::string frame;
    char head[kSidSize];
    Seal('D', SidBytes(sid, head), data, frame);
    return frame;
}

size_t TSecureChannel::SealedDataSize(size_t dataSize) {
    // Base64 takes 4 characters for each started group of 3 bytes. For 10 data bytes: 14 with the
    // sid, 16 / 3 = 5 groups, 20 characters, and 53 with kind and tag.
    return 1 + kTagChars + (kSidSize + dataSize + 2) / 3 * 4;
}

bool TSecureChannel::SealDataFrames(int32_t sid, std::string_view data, size_t chunk, std::string& out,
                                    const std::function<void(std::string&, size_t)>& frameHead) {
    // A step of zero would never reach the end of data.
    if (chunk == 0) return false;
    TTagRun& run = *sealRun_;
    run.Clear();
    char head[kSidSize];
    // Runs ahead while sendCounter_ keeps the number of the first frame, which the tags below are
    // still counted from.
    int64_t n = sendCounter_;
    for (size_t at = 0; at < data.size(); at += chunk, ++n) {
        const std::string_view piece = data.substr(at, chunk);
        // The caller can put its own header in front of each frame, knowing the frame's size
        // before it exists. The payload offset is therefore measured only afterwards.
        frameHead(out, SealedDataSize(piece.size()));
        const size_t payload = out.size() + 1 + kTagChars;
        if (!Encrypt('D', n, SidBytes(sid, head), piece, out)) return false;
        run.Payloads.push_back({payload, out.size() - payload});
    }
    // The payloads are taken once out has stopped growing.
    for (size_t i = 0; i < run.Payloads.size(); ++i)
        run.Add('D', sendCounter_ + static_cast<int64_t>(i),
                std::string_view(out).substr(run.Payloads[i].first, run.Payloads[i].second));
    run.Compute(sendMac_);
    // The new tag is as long as the filler it replaces, so nothing shifts and the later offsets
    // stay right.
    for (size_t i = 0; i < run.Payloads.size(); ++i)
        out.replace(run.Payloads[i].first - kTagChars, kTagChars, TagText(run.Macs[i]));
    sendCounter_ = n;
    return true;
}

bool TSecureChannel::OpenMessage(std::string_view frame, std::string& text) {
    text.clear();
    if (!Open('E', frame, text)) return false;
    // Advanced only on success: after a rejected frame the same number is still expected.
    ++receiveCounter_;
    return true;
}

bool TSecureChannel::OpenMessageInPlace(std::string& buffer) {
    if (!TagMatches('E', buffer)) return false;
    // Decoded to the front of its own characters: Base64 is shorter than they are.
    const std::string_view payload = std::string_view(buffer).substr(1 + kTagChars);
    buffer.resize(Base64DecodeInto(payload, buffer.data()));
    if (!Decipher(receiveCounter_, buffer)) return false;
    ++receiveCounter_;
    return true;
}

bool TSecureChannel::OpenData(std::string_view frame, int32_t& sid, std::string_view& data) {
    sid = 0;
    data = {};
    // On success data points into openPlain_, so it holds only until the next data frame is
    // opened.
    if (!Open('D', frame, openPlain_) || !SplitData(openPlain_, sid, data)) return false;
    ++receiveCounter_;
    return true;
}

size_t TSecureChannel::OpenDataFrames(std::span<const std::string_view> frames,
                                      const std::function<void(int32_t, std::string_view)>& take) {
    TTagRun& run = *openRun_;
    run.Clear();
    for (std::string_view frame : frames) {
        // The first misshapen frame ends the run; those before it are still opened.
        if (!HasShape('D', frame)) break;
        // The tag is computed for the number the frame should have, the counter plus its place in
        // the run.
        run.Add('D', receiveCounter_ + static_cast<int64_t>(run.Inputs.size()), frame.substr(1 + kTagChars));
    }
    run.Compute(receiveMac_);
    int32_t sid = 0;
    std::string_view data;
    for (size_t i = 0; i < run.Inputs.size(); ++i) {
        // The index of the first failing frame is also the number of frames delivered: if the
        // third fails, take has run twice, the counter has moved by 2 and the result is 2.
        if (!ConstTimeEqual(frames[i].substr(1, kTagChars), TagText(run.Macs[i])) ||
            !Decrypt(run.Inputs[i].Body, receiveCounter_, openPlain_) || !SplitData(openPlain_, sid, data))
            return i;
        // The view lies in openPlain_, which the next frame overwrites, so take must copy what it
        // wants to keep.
        take(sid, data);
        ++receiveCounter_;
    }
    return run.Inputs.size();
}

// Appends the kind, room for the tag and the Base64 cipher text of head and body under number n;
// nothing when the crypto library fails.
bool TSecureChannel::Encrypt(char kind, int64_t n, std::string_view head, std::string_view body,
                             std::string& out) {
    sealCipher_.resize(head.size() + body.size());
    auto* cipher = reinterpret_cast<uint8_t*>(sealCipher_.data());
    if (!sendKey_.Start(CounterBlock(n)) || !sendKey_.Apply(Bytes(head), cipher, head.size()) ||
        !sendKey_.Apply(Bytes(body), cipher + head.size(), body.size()))
        return false;
    // Appends 33 copies of kind: the first is the real one, the other 32 hold the tag's place
    // until the caller overwrites them.
    out.append(1 + kTagChars, kind);
    Base64Append(sealCipher_, out);
    return true;
}

// Appends the frame to out; nothing only when the crypto library fails, and the counter then stays.
void TSecureChannel::Seal(char kind, std::string_view head, std::string_view body, std::string& out) {
    const size_t start = out.size();
    if (!Encrypt(kind, sendCounter_, head, body, out)) return;
    // Computed over the Base64 text rather than the raw cipher bytes, so the receiver can check it
    // before decoding anything.
    const std::string tag =
        FrameTag(sendMac_, kind, sendCounter_, std::string_view(out).substr(start + 1 + kTagChars));
    out.replace(start + 1, kTagChars, tag);
    ++sendCounter_;
}

bool TSecureChannel::HasShape(char kind, std::string_view frame) {
    // The length test lets callers cut off kind and tag without substr throwing. A frame of
    // exactly 33 characters passes, with an empty payload.
    return frame.size() >= 1 + kTagChars && frame[0] == kind;
}

// Whether the frame has the shape of its kind and the tag of the next receive number.
bool TSecureChannel::TagMatches(char kind, std::string_view frame) {
    return HasShape(kind, frame) &&
           ConstTimeEqual(frame.substr(1, kTagChars),
                          FrameTag(receiveMac_, kind, receiveCounter_, frame.substr(1 + kTagChars)));
}

// Checks the tag for the next receive number, then decrypts; the caller advances the counter.
bool TSecureChannel::Open(char kind, std::string_view frame, std::string& plain) {
    return TagMatches(kind, frame) && Decrypt(frame.substr(1 + kTagChars), receiveCounter_, plain);
}

bool TSecureChannel::Decrypt(std::string_view payload, int64_t n, std::string& plain) {
    Base64Decode(payload, plain);
    return Decipher(n, plain);
}

// The decoded cipher text of frame n becomes its plain text; empty when the crypto library fails.
bool TSecureChannel::Decipher(int64_t n, std::string& plain) {
    auto* p = reinterpret_cast<uint8_t*>(plain.data());
    if (!receiveKey_.Start(CounterBlock(n)) || !receiveKey_.Apply(p, p, plain.size())) {
        plain.clear();
        return false;
    }
    return true;
}

}  // namespace kvn
