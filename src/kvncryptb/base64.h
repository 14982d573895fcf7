#pragma once

#include <string>
#include <string_view>

namespace kvn {

// Appends the Base64 text of the bytes (alphabet with "+" and "/", "=" padding, no line breaks).
void Base64Append(std::string_view bytes, std::string& out);

// Lenient decoding into out, whose storage is reused: characters outside the alphabet are skipped,
// the first "=" ends the data, and a last group of two or three characters gives its one or two
// whole bytes.
void Base64Decode(std::string_view text, std::string& out);
// The same into out, which needs room for text.size() / 4 * 3 + 3 bytes; returns how many bytes it
// decoded. out may lie inside text's own storage, before text or at its start: each step writes
// only after it has read the characters its bytes come from, and never past what the next reads.
size_t Base64DecodeInto(std::string_view text, char* out);

}  // namespace kvn
