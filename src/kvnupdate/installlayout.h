#pragma once

#include <string>

namespace kvn {

// How the running client was installed. The Debian package puts a marker into its data folder,
// <prefix>/share/kvn-client/packaged for <prefix>/bin/kvnclient; such a client belongs to the
// package manager, which also updates it. Without the marker the client lies in a folder of its
// own (the client package's ZIP, a build) and updates itself there.
bool InstalledByPackage(const std::string& exePath);

}  // namespace kvn
