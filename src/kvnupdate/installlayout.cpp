/*
 * Decides from a marker file whether a package owns the running client.
 */
#include "kvnupdate/installlayout.h"

#include <filesystem>
#include <system_error>

namespace kvn {

namespace fs = std::filesystem;

bool InstalledByPackage(const std::string& exePath) {
    if (exePath.empty()) return false;
    const fs::path prefix = fs::path(exePath).parent_path().parent_path();
    // With ec a failed lookup counts as no marker instead of throwing.
    std::error_code ec;
    return fs::is_regular_file(prefix / "share" / "kvn-client" / "packaged", ec);
}

}  // namespace kvn
