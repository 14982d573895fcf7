/*
 * Pure functions for the proposed backup name and the two inclusive limits.
 */
#include "clientform/server/backuprules.h"

#include <cstdio>

namespace kvn {

std::string ProposedBackupName(int year, int month, int day) {
    char name[48];
    std::snprintf(name, sizeof name, "kvn-sicherung-%04d-%02d-%02d.kvn", year, month, day);
    return name;
}

bool BackupPasswordLongEnough(const std::string& utf8) {
    // Counts bytes, not characters: four umlauts take 8 bytes and already pass.
    return utf8.size() >= kMinBackupPasswordBytes;
}

bool BackupFileSizeAllowed(int64_t bytes) {
    return bytes >= 0 && bytes <= kMaxBackupFileBytes;
}

}  // namespace kvn
