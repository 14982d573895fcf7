/*
 * Resolves the client's data folder from one fixed folder name.
 */
#include "techclient/userdatafolder.h"

#include "platform/paths.h"

namespace kvn {

std::string UserDataFolder() {
    return AppDataDir(kDataFolderName);
}

}  // namespace kvn
