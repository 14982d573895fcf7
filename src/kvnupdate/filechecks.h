#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvn {

inline constexpr int64_t kMaxCheckedFileSize = 64 * 1024 * 1024;

// One downloadable file: apps on offer, client update files.
struct TUpdateFile {
    std::string name;
    int64_t size = 0;
    std::string sha;  // SHA-256, 64 lowercase hex characters
};
using TUpdateFileArray = std::vector<TUpdateFile>;

// Reads a whole file of at most 64 MiB; false (and empty content) when it is larger or unreadable.
bool ReadWholeFile(const std::string& path, std::string& content);

// SHA-256 of such a file as hex, or empty.
std::string FileSha256Hex(const std::string& path);

// A plain file name: 1–100 characters of A–Z, a–z, 0–9, "-", "." and "_", not starting with a
// dot and without "..". Names offered by the server are used only when this holds.
bool IsSafeFileName(const std::string& name);

}  // namespace kvn
