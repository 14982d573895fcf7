#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct evp_cipher_ctx_st;

namespace kvn {

using TAesBlock = std::array<uint8_t, 16>;

// An AES-256 key set up once for counter mode: the key schedule of the key (the library's, and
// the vector routine's where that runs). The counter block is
// one big-endian 128-bit number that grows by one per 16-byte block, with full carry, and wraps
// from all 0xFF to all zero. One thread at a time may use a key.
class TAesKey {
  public:
    // The first 32 bytes of key; a shorter key gives a key that is not valid.
    explicit TAesKey(std::string_view key);
    ~TAesKey();
    TAesKey(TAesKey&&) noexcept;
    TAesKey& operator=(TAesKey&&) noexcept;

    bool IsValid() const { return ctx_ != nullptr; }

    // Starts a key stream at the counter block; Apply then XORs the next size bytes of the stream
    // into in and writes them to out (which may be the same buffer), continuing across calls.
    bool Start(const TAesBlock& counter);
    bool Apply(const uint8_t* in, uint8_t* out, size_t size);

  private:
    struct TFree {
        void operator()(evp_cipher_ctx_st* ctx) const;
    };
    struct TWide;
    std::unique_ptr<evp_cipher_ctx_st, TFree> ctx_;
    // The vector path, where the processor has it and it was switched on (WideRoutinesEnabled) when
    // the key was set up; the library's context stays for IsValid.
    std::unique_ptr<TWide> wide_;
};

TAesKey AesExpandKey(std::string_view key);

// The AES-256 cipher of one block; all zero when the key is not valid.
TAesBlock AesEncryptBlock(TAesKey& key, const TAesBlock& block);

// Counter mode from a copy of the counter block: output as long as the input; the same call
// encrypts and decrypts. Empty when the key is not valid.
std::string AesCtr(TAesKey& key, const TAesBlock& counter, std::string_view data);

// AesCtr over hex: key from the first 32 bytes of keyHex, counter from the first 16 bytes of
// counterHex. Empty for empty data or when key or counter are too short.
std::string AesCtrHex(std::string_view keyHex, std::string_view counterHex, std::string_view dataHex);

}  // namespace kvn
