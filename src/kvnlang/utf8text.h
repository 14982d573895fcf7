#pragma once

#include <string_view>

namespace kvn {

// True when the bytes are well-formed UTF-8: no stray continuation bytes, no cut-off sequences,
// no overlong forms, no surrogates, nothing above U+10FFFF. Only such text can go into a JSON
// message; anything else (a binary file, a DER certificate) is not text.
bool IsUtf8(std::string_view bytes);

}  // namespace kvn
