/*
 * Creates and replaces files with controlled permissions. WriteFileAtomic takes a temporary file
 * from CreateTempBeside, fills and flushes it, and renames it over the target. The other functions
 * hand out a new or emptied file, or write one into the system's temporary folder. A descriptor or
 * stream that is returned belongs to the caller, who closes it.
 */
#include "platform/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/random.h"

namespace kvn {

namespace {

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // write may take fewer bytes than asked, so the view moves on by n until it is empty. On
        // failure errno is left for the caller.
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The rename itself is only durable once the folder entry is on disk.
void SyncFolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // "a" gives ".", "/a" gives "/" and "/etc/a" gives "/etc".
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The rename has already happened, so a folder that cannot be opened is not reported.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The permission bits the replacement gets: those of the file it replaces, else owner only.
mode_t ModeFor(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0600;
}

// A fresh temporary file beside path; a name taken by anything else is skipped for another one.
int CreateTempBeside(const std::string& path, std::string& tmp) {
    const mode_t mode = ModeFor(path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint64_t suffix = 0;
        if (!OsRandomBytes(&suffix, sizeof suffix)) return -1;
        tmp = path + ".tmp" + std::to_string(suffix);
        const int fd = CreateNewFile(tmp, mode);
        // Just a taken name is worth another try; an error such as a missing folder would repeat
        // itself.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

int CreateNewFile(const std::string& path, unsigned mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) ::fchmod(fd, mode);  // the umask would narrow the mode asked for
    return fd;
}

std::FILE* CreateFreshFile(const std::string& path, unsigned mode) {
    // Nothing at the path is fine; any other failure to remove it ends the call.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return nullptr;
    const int fd = CreateNewFile(path, mode);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    // Once fdopen succeeds the stream owns the descriptor; until then it must be closed here.
    if (!file) ::close(fd);
    return file;
}

std::FILE* OpenPrivateFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Anything but a regular file, such as /dev/null, keeps its mode.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, 0600);  // also an older file
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) ::close(fd);
    return file;
}

bool WriteFileAtomic(const std::string& path, std::string_view data) {
    std::string tmp;
    const int fd = CreateTempBeside(path, tmp);
    if (fd < 0) return false;
    // The data must be on disk before the rename, or a crash could leave the name pointing at
    // incomplete content.
    bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failed write.
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) {
        SyncFolderOf(path);
        return true;
    }
    ::unlink(tmp.c_str());
    return false;
}

bool WriteTempFile(const std::string& prefix, std::string_view data, std::string& path, std::string& error) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    // mkostemp replaces the six X in place, so name holds the real path afterwards.
    std::string name = (folder / (prefix + "XXXXXX")).string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // created 0600
    if (fd < 0) {
        error = name + ": " + std::strerror(errno);
        return false;
    }
    bool ok = WriteAll(fd, data);
    // Saved now because the close below may change errno.
    int failure = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        error = name + ": " + std::strerror(failure);
        ::unlink(name.c_str());
        return false;
    }
    path = std::move(name);
    return true;
}

}  // namespace kvn
