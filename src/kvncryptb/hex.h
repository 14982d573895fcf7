#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kvn {

// Lowercase hex of the first count bytes, high nibble first.
std::string HexEncode(const void* bytes, size_t count);
std::string HexEncode(std::string_view bytes);

// Lenient decoding: characters div 2 bytes; either case of a-f; any other character counts as 15;
// a trailing odd character is ignored. Validate outside input with IsHex first.
std::string HexDecode(std::string_view hex);

// True when text is exactly 2 * count characters of 0-9 and a-f (uppercase fails).
bool IsHex(std::string_view text, size_t count);

// True when both have the same non-zero length and equal bytes; the time taken depends on the
// length only, never on where the bytes differ.
bool ConstTimeEqual(std::string_view a, std::string_view b);

// The first 16 characters of a hex digest in uppercase, grouped as XXXX-XXXX-XXXX-XXXX.
std::string GroupedCode(std::string_view hexDigest);

// Overwrites a string that held a secret, in a way the compiler keeps.
void Wipe(std::string& secret);

}  // namespace kvn
