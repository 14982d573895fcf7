#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kvncryptb/digest.h"

namespace kvn {

// An HMAC-SHA-256 key prepared for sixteen messages at a time with Sha256CompressWide: the
// states after its inner and its outer pad block, wiped when it goes. Only for processors with
// Sha256WideAvailable: made or used elsewhere it aborts with a message.
class TWideHmacKey {
  public:
    // Fewer equally long messages than this are quicker one by one.
    static constexpr size_t kMinMessages = 8;
    // Heads must be shorter than one block.
    static constexpr size_t kMaxHead = 63;

    explicit TWideHmacKey(std::string_view key);
    ~TWideHmacKey();
    TWideHmacKey(const TWideHmacKey&) = delete;
    TWideHmacKey& operator=(const TWideHmacKey&) = delete;

    // The MACs of 1 to 16 messages whose heads (each at most kMaxHead bytes) and whose bodies have
    // the same sizes. Throws std::invalid_argument for any other count or sizes.
    void Mac(const TMacInput* inputs, size_t count, TDigest* macs) const;

  private:
    uint32_t inner_[8];
    uint32_t outer_[8];
};

}  // namespace kvn
