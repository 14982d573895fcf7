#pragma once

namespace kvn {

inline constexpr const char kClientVersion[] = "2.4.4";

// Found in the executable's bytes by whoever checks a client file's version.
inline constexpr const char kVersionMarker[] = "KVN-CLIENT-VERSION:2.4.4;";

}  // namespace kvn
