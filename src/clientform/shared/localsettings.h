#pragma once

#include <string>

#include "techclient/clientsettings.h"

namespace kvn {

// This PC's settings file and what the current login found; the window owns it, the areas that
// read or change the settings share it.
struct TLocalSettings {
    std::string IniPath;
    TClientSettings Values;
    std::string LoginUrl;   // the address of the current login; empty before the first
    std::string ServerKey;  // the static key the server of that login showed (hex)
};

}  // namespace kvn
