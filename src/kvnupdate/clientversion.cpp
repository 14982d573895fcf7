#include "kvnupdate/clientversion.h"

// The only place the version is compiled in; a program linking another copy of this file with a
// different KVN_CLIENT_VERSION is that version throughout.
#ifndef KVN_CLIENT_VERSION
#error "KVN_CLIENT_VERSION is set by the build"
#endif

namespace kvn {

namespace {
constexpr char kVersion[] = KVN_CLIENT_VERSION;
constexpr char kMarker[] = "KVN-CLIENT-VERSION:" KVN_CLIENT_VERSION ";";
}  // namespace

const char* ClientVersion() {
    return kVersion;
}

const char* ClientVersionMarker() {
    return kMarker;
}

}  // namespace kvn
