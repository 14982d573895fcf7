#pragma once

#include <string>
#include <vector>

#include "techclient/userdatafolder.h"

namespace kvn {

// Earlier versions named the data folder after the program title in the language of the moment.
// When the fixed folder does not exist yet, the titled folder of the current language (else the
// other one) is moved there, once. The returned log lines tell what happened; none when there was
// nothing to move.
std::vector<std::string> AdoptTitledDataFolder();

}  // namespace kvn
