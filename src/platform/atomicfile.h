#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kvn {

// Replaces the file at path with data so that a crash leaves either the old or the new content:
// written to a fresh temporary file beside it, flushed to disk, renamed into place, folder flushed.
// The file keeps the permissions of the one it replaces; a new file is readable and writable by
// its owner only. False when any step fails; the old file is then unchanged and no temporary
// file is left.
bool WriteFileAtomic(const std::string& path, std::string_view data);

// Creates path for writing with the given permission bits; -1 when anything is already there,
// a symbolic link included (nothing planted at the name is followed or reused).
int CreateNewFile(const std::string& path, unsigned mode);

// Removes whatever lies at path (a link itself, never what it points to) and creates a new file
// there with the given permission bits, open for writing; nullptr with errno set when either fails.
std::FILE* CreateFreshFile(const std::string& path, unsigned mode);

// Opens path for writing from its start, created or emptied, readable and writable by its owner
// only (an existing regular file is narrowed to that too); nullptr with errno set.
std::FILE* OpenPrivateFile(const std::string& path);

// Writes data to a new file of its own in the system's temporary folder, named prefix plus random
// characters, readable by its owner only; path names it. False with the system's error text, and
// nothing is left behind. The caller removes the file when done.
bool WriteTempFile(const std::string& prefix, std::string_view data, std::string& path, std::string& error);

}  // namespace kvn
