#pragma once

#include <string>

namespace kvn {

// Full path of the running executable; empty when the system does not tell. Read it before the
// file is renamed: afterwards it names the new place. When the file was replaced while the
// program runs (a reinstall), the path names the program now installed there.
std::string ExecutablePath();
// The same for another process (0: this one).
std::string ExecutablePathOf(int pid);

// Folder of the running executable (not the working directory), without a trailing slash.
std::string ExecutableDir();

// Per-user application data folder: $XDG_DATA_HOME (or ~/.local/share) plus the given name.
// The folder is not created here.
std::string AppDataDir(const std::string& name);

// Per-user private configuration folder: $XDG_CONFIG_HOME or ~/.config.
std::string UserConfigDir();

// The current user may run the file (it may still be a folder).
bool IsExecutableFile(const std::string& path);

// Joins two path pieces with exactly one slash between them.
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace kvn
