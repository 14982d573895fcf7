#pragma once

#include <string>
#include <string_view>

namespace kvn {

// Replaces the file at path with data so that a crash leaves either the old or the new content:
// written to a temporary file beside it, flushed to disk, renamed into place, folder flushed.
// The file is readable and writable by its owner only. False when any step fails; the old file
// is then unchanged and no temporary file is left.
bool WriteFileAtomic(const std::string& path, std::string_view data);

}  // namespace kvn
