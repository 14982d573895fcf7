#pragma once

#include <cstddef>
#include <cstdint>

namespace kvn {

// SHA-256 on sixteen messages side by side with 512-bit vector instructions: for the MACs of many
// equally long tunnel frames, where it does several times the work of one-message SHA-256 per
// second. Only on processors that have the instructions (Sha256WideAvailable); callers also ask
// WideRoutinesEnabled before they take this path.
constexpr size_t kSha256Lanes = 16;

// The chaining state of each lane: word i of lane l at Words[i][l].
struct TSha256Lanes {
    alignas(64) uint32_t Words[8][kSha256Lanes];
};

// Whether this processor has the instructions (AVX-512 F and BW).
bool Sha256WideAvailable();

// Runs the compression function over `blocks` 64-byte blocks of each lane's data. Aborts with a
// message on a processor without the instructions.
void Sha256CompressWide(TSha256Lanes& state, const uint8_t* const data[kSha256Lanes], size_t blocks);

}  // namespace kvn
