#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct evp_mac_ctx_st;

namespace kvn {

class TWideHmacKey;

using TDigest = std::array<uint8_t, 32>;

// One message of many to MAC: Head followed by Body.
struct TMacInput {
    std::string_view Head;
    std::string_view Body;
};

// SHA-256 of the bytes; as 64 lowercase hex characters.
TDigest Sha256(std::string_view bytes);
std::string Sha256Hex(std::string_view bytes);

// HMAC-SHA-256 with its key set up once, for many messages under the same key (one thread at a
// time). The key may have any length; one longer than 64 bytes is hashed first.
class THmacSha256 {
  public:
    explicit THmacSha256(std::string_view key);
    ~THmacSha256();
    THmacSha256(THmacSha256&&) noexcept;
    THmacSha256& operator=(THmacSha256&&) noexcept;

    // MAC over the pieces taken one after the other, as if concatenated.
    TDigest Mac(std::initializer_list<std::string_view> pieces);

    // The MAC of each input into macs (as many). Runs of equally long inputs are computed sixteen
    // side by side where the processor has the vector instructions for it and they were switched
    // on (WideRoutinesEnabled) when the key was set up.
    void MacMany(std::span<const TMacInput> inputs, std::span<TDigest> macs);

  private:
    struct TFree {
        void operator()(evp_mac_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_mac_ctx_st, TFree> ctx_;
    std::unique_ptr<TWideHmacKey> wide_;  // only where the processor can use it and it is switched on
};

TDigest HmacSha256(std::string_view key, std::string_view message);

// HMAC keyed with the decoded hex key over the message as it stands, as 64 hex characters.
std::string HmacHex(std::string_view keyHex, std::string_view message);

}  // namespace kvn
