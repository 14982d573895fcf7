#pragma once

#include <cstddef>
#include <cstdint>

namespace kvn {

// AES-256 in counter mode with the 512-bit vector AES instructions (VAES): eight blocks per step,
// where the library's counter mode does one 128-bit block per instruction. The key schedule is
// made with the processor's own AES key expansion. Only on processors that have the instructions
// (AesWideAvailable); callers also ask WideRoutinesEnabled before they take this path.

// The fifteen round keys of an AES-256 key.
struct TAesWideKey {
    alignas(16) uint8_t Round[15][16];
};

// Whether this processor has the instructions (AES-NI, VAES, AVX-512 F and BW).
bool AesWideAvailable();

// Expands the 32 bytes of key. Aborts with a message on a processor without the instructions.
void AesWideExpandKey(const uint8_t key[32], TAesWideKey& schedule);

// XORs the key stream of `blocks` whole 16-byte blocks into in and writes them to out (which may
// be in), starting at the counter block, and advances the counter by `blocks` (one big-endian
// 128-bit number with full carry, wrapping from all 0xFF to zero). Aborts with a message on a
// processor without the instructions.
void AesCtrWide(const TAesWideKey& schedule, uint8_t counter[16], const uint8_t* in, uint8_t* out,
                size_t blocks);

}  // namespace kvn
