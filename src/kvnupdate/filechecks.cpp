/*
 * Reads and hashes files up to kMaxCheckedFileSize and judges file names. Callers get a plain
 * false or an empty string for a file that is too large just as for one that cannot be read.
 */
#include "kvnupdate/filechecks.h"

#include <fstream>

#include "kvncryptb/sha256stream.h"

namespace kvn {

bool ReadWholeFile(const std::string& path, std::string& content) {
    content.clear();
    // Opened at its end, so that tellg gives the size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxCheckedFileSize) return false;
    std::string data(static_cast<size_t>(size), '\0');
    in.seekg(0);
    // A file that grew after its size was taken still has a byte to peek at and is refused.
    if (!in.read(data.data(), size) || in.peek() != std::char_traits<char>::eof()) return false;
    content = std::move(data);
    return true;
}

std::string FileSha256Hex(const std::string& path) {
    // A buffer at a time: a client file or an app package never sits in memory whole.
    constexpr size_t kPiece = 256 * 1024;
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string buffer(kPiece, '\0');
    TSha256Stream sha;
    int64_t total = 0;
    while (in) {
        // The last read usually comes up short and sets the fail state; gcount still tells how
        // many bytes it delivered.
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        total += got;
        if (total > kMaxCheckedFileSize) return {};
        sha.Add(std::string_view(buffer.data(), static_cast<size_t>(got)));
    }
    // The loop ends on a read error as well as at the end of the file; without this a partial hash
    // would be returned.
    if (in.bad()) return {};
    return sha.FinishHex();
}

bool IsSafeFileName(const std::string& name) {
    if (name.empty() || name.size() > 100 || name[0] == '.' || name.find("..") != std::string::npos)
        return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace kvn
