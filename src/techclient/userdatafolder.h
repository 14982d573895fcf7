#pragma once

#include <string>

namespace kvn {

// The per-user data folder of the client: this PC's device keys ("zk") and the customers' browser
// profiles ("browser"). Its name is the same in every language, so a language switch keeps both.
inline constexpr char kDataFolderName[] = "kvn-client";

// The data folder below the user's data home ($XDG_DATA_HOME or ~/.local/share).
std::string UserDataFolder();

}  // namespace kvn
