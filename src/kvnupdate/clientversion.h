#pragma once

namespace kvn {

// The client's version, one build setting (CMake: KVN_CLIENT_VERSION), e.g. "2.4.4".
const char* ClientVersion();

// "KVN-CLIENT-VERSION:" + version + ";", found in the executable's bytes by whoever checks which
// version a client file is.
const char* ClientVersionMarker();

}  // namespace kvn
