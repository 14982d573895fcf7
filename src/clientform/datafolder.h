#pragma once

#include <string>
#include <vector>

namespace kvn {

// The per-user data folder of the client: this PC's device keys ("zk") and the customers' browser
// profiles ("browser"). Its name is the same in every language, so a language switch keeps both.
inline constexpr char kDataFolderName[] = "kvn-client";

// The data folder below the user's data home ($XDG_DATA_HOME or ~/.local/share).
std::string UserDataFolder();

// Earlier versions named the data folder after the program title in the language of the moment.
// When the fixed folder does not exist yet, the titled folder of the current language (else the
// other one) is moved there, once. The returned log lines tell what happened; none when there was
// nothing to move.
std::vector<std::string> AdoptTitledDataFolder();

}  // namespace kvn
