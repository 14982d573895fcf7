#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "kvncryptb/aes.h"
#include "kvncryptb/digest.h"

namespace kvn {

// The four directional keys of a channel, 32 raw bytes each, wiped when they go.
struct TChannelKeys {
    std::string EncApp, MacApp, EncSrv, MacSrv;
    ~TChannelKeys();
};

// Derives the keys from the channel secret and the two ephemeral public keys of the hello.
TChannelKeys DeriveChannelKeys(std::string_view secretHex, std::string_view clientPubHex,
                               std::string_view serverPubHex);

// The channel secret of a hello exchange from its two agreements and the three public keys.
std::string ChannelSecret(std::string_view dh1Hex, std::string_view dh2Hex, std::string_view clientPubHex,
                          std::string_view serverPubHex, std::string_view serverStaticPubHex);

// The text people compare to recognise a server: XXXX-XXXX-XXXX-XXXX from its static public key.
std::string ServerFingerprint(std::string_view serverStaticPubHex);

// Seals and opens the frames of one connection after the hello exchange. A frame is the kind
// ("E" message, "D" tunnel data), 32 hex characters of tag and the Base64 cipher text. Each
// direction numbers its frames from 0; a repeated, reordered, dropped or altered frame fails to
// open and leaves the receive counter as it was. Sealing and opening may run at the same time
// on two threads; each of them one thread at a time.
class TSecureChannel {
  public:
    // isApp: true for the connecting side (the client), false for the server.
    TSecureChannel(std::string_view secretHex, std::string_view clientPubHex, std::string_view serverPubHex,
                   bool isApp);
    ~TSecureChannel();
    TSecureChannel(const TSecureChannel&) = delete;
    TSecureChannel& operator=(const TSecureChannel&) = delete;

    std::string SealMessage(std::string_view text);
    bool OpenMessage(std::string_view frame, std::string& text);
    // The same in the frame's own storage: on success buffer holds the text instead of the frame;
    // a frame that fails to open is left as it was.
    bool OpenMessageInPlace(std::string& buffer);
    std::string SealData(int32_t sid, std::string_view data);
    // Seals data in frames of at most chunk bytes each, appended to out, each behind what
    // frameHead(out, size of the frame) appends first (for senders of many frames in one buffer).
    // False when the crypto library fails or chunk is 0.
    bool SealDataFrames(int32_t sid, std::string_view data, size_t chunk, std::string& out,
                        const std::function<void(std::string&, size_t)>& frameHead);
    // data shows the tunnel bytes in the channel's own storage until the next OpenData.
    bool OpenData(std::string_view frame, int32_t& sid, std::string_view& data);
    // Opens consecutive tunnel data frames in order (their tags computed together) and hands each
    // one's sid and bytes to take; the bytes live until take returns. Returns how many opened: when
    // fewer than all, the frame at that index did not, and the receive counter stays there.
    size_t OpenDataFrames(std::span<const std::string_view> frames,
                          const std::function<void(int32_t, std::string_view)>& take);

    int64_t SendCounter() const { return sendCounter_; }
    int64_t ReceiveCounter() const { return receiveCounter_; }

  private:
    struct TTagRun;

    TSecureChannel(const TChannelKeys& keys, bool isApp);
    static size_t SealedDataSize(size_t dataSize);
    static bool HasShape(char kind, std::string_view frame);
    bool Encrypt(char kind, int64_t n, std::string_view head, std::string_view body, std::string& out);
    void Seal(char kind, std::string_view head, std::string_view body, std::string& out);
    bool Open(char kind, std::string_view frame, std::string& plain);
    bool Decrypt(std::string_view payload, int64_t n, std::string& plain);
    bool Decipher(int64_t n, std::string& plain);
    bool TagMatches(char kind, std::string_view frame);

    TAesKey sendKey_;
    TAesKey receiveKey_;
    THmacSha256 sendMac_;
    THmacSha256 receiveMac_;
    int64_t sendCounter_ = 0;
    std::string sealCipher_;            // the sending thread's scratch
    std::string openPlain_;             // the receiving thread's scratch for tunnel data
    std::unique_ptr<TTagRun> sealRun_;  // the sending thread's
    std::unique_ptr<TTagRun> openRun_;  // the receiving thread's
    int64_t receiveCounter_ = 0;
};

}  // namespace kvn
