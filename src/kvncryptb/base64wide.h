#pragma once

#include <cstddef>
#include <cstdint>

namespace kvn {

// Bulk Base64 with 256-bit vector instructions where the processor has them (decoding with 512-bit
// ones where it also has AVX-512 VBMI). Each converts a prefix of the input and returns how much of
// it was taken; the caller converts the rest byte-oriented.
// Only for processors with Base64WideAvailable: elsewhere both abort with a message. Callers also
// ask WideRoutinesEnabled before they take this path.

// Whether this processor has the instructions (AVX2).
bool Base64WideAvailable();

// Encodes whole 24-byte blocks while 32 bytes can be read; writes 4 characters per 3 bytes taken.
size_t Base64EncodeWide(const uint8_t* in, size_t size, char* out);

// Decodes whole 32-character blocks of alphabet characters (no "=", nothing to skip) into 24 bytes
// each, and stops before the first block that holds anything else. Writes 32 bytes per block, so
// out needs 8 bytes of room past the 24 it keeps.
size_t Base64DecodeWide(const uint8_t* in, size_t size, uint8_t* out, size_t outRoom);

}  // namespace kvn
