#pragma once

#include <cstdint>
#include <string>

namespace kvn {

// The rules of the backup dialogs, without widgets.

// The largest backup file the client sends for import.
inline constexpr int64_t kMaxBackupFileBytes = 2097152;
// The least length of a backup password, in bytes of its UTF-8 form.
inline constexpr size_t kMinBackupPasswordBytes = 8;

// "kvn-sicherung-yyyy-mm-dd.kvn" for the given day.
std::string ProposedBackupName(int year, int month, int day);
bool BackupPasswordLongEnough(const std::string& utf8);
bool BackupFileSizeAllowed(int64_t bytes);

}  // namespace kvn
