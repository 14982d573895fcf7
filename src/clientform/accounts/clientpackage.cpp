/*
 * Packs the program, its libraries and a settings file into a ZIP with minizip. WriteClientPackage
 * puts the settings into a temporary file, collects the entries and passes them to WriteZip, which
 * opens the archive, lets AddEntry stream each source into it and deletes the archive if a step
 * failed. Failures travel back as false with a text built from errno, which is therefore set to 0
 * before the ZIP calls, so that an older error is not reported.
 */
#include "clientform/accounts/clientpackage.h"

#include <minizip/zip.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "kvnupdate/installlayout.h"
#include "platform/atomicfile.h"

namespace kvn {

namespace fs = std::filesystem;

namespace {

constexpr char kFolder[] = "KVN-Client/";
// The low byte is the ZIP format version, 20 for 2.0; together the value is 3 * 256 + 20 = 788.
constexpr uLong kMadeByUnix = (3 << 8) | 20;  // host Unix, so unzip applies the permission bits
constexpr size_t kChunk = 1 << 16;

std::string SystemError(const std::string& path, int code) {
    // A library call can fail without setting errno. Code 0 would read as success, so an
    // input/output error is named instead.
    return path + ": " + std::strerror(code != 0 ? code : EIO);
}

tm_zip ModificationTime(const std::string& path) {
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(path, ec);
    // If the file's time cannot be read, the current time is used and the entry is still written.
    // to_sys is needed because the file clock may count from another epoch.
    const std::time_t t = std::chrono::system_clock::to_time_t(ec ? std::chrono::system_clock::now()
                                                                  : std::chrono::file_clock::to_sys(written));
    std::tm local{};
    localtime_r(&t, &local);
    tm_zip zipTime{};
    zipTime.tm_sec = static_cast<uInt>(local.tm_sec);
    zipTime.tm_min = static_cast<uInt>(local.tm_min);
    zipTime.tm_hour = static_cast<uInt>(local.tm_hour);
    zipTime.tm_mday = static_cast<uInt>(local.tm_mday);
    zipTime.tm_mon = static_cast<uInt>(local.tm_mon);
    // tm counts years from 1900 while minizip takes the full year, so 100 becomes 2000. The month
    // counts from 0 in both and is copied as it is.
    zipTime.tm_year = static_cast<uInt>(local.tm_year + 1900);
    return zipTime;
}

// Lets unique_ptr close the source on every return path of AddEntry.
struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Copies one file into the ZIP. Read failures name the source, write failures the ZIP.
bool AddEntry(zipFile zip, const std::string& zipPath, const TZipEntry& entry, std::string& error) {
    std::unique_ptr<std::FILE, TFileCloser> in(std::fopen(entry.source.c_str(), "rb"));
    if (!in) {
        error = SystemError(entry.source, errno);
        return false;
    }
    std::error_code ec;
    // Decides whether the entry gets ZIP64 fields. This must be known before the data is written,
    // because the entry's header comes first; from 0xFFFFFFFF bytes on, the 32-bit size fields no
    // longer suffice.
    const uintmax_t size = fs::file_size(entry.source, ec);
    zip_fileinfo info{};
    info.tmz_date = ModificationTime(entry.source);
    // The Unix mode belongs in the upper 16 bits. 0100000 marks a regular file, so an executable
    // gets 0x81ED0000.
    info.external_fa = static_cast<uLong>(entry.executable ? 0100755 : 0100644) << 16;
    errno = 0;
    // Negative window bits make zlib write raw deflate data without its own header, as the ZIP
    // format expects.
    if (zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                nullptr, 0, kMadeByUnix, 0, !ec && size >= 0xFFFFFFFFu ? 1 : 0) != ZIP_OK) {
        error = SystemError(zipPath, errno);
        return false;
    }
    std::vector<char> buffer(kChunk);
    while (true) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
        if (n == 0) break;
        errno = 0;
        if (zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(n)) != ZIP_OK) {
            error = SystemError(zipPath, errno);
            return false;
        }
    }
    // fread returns 0 at the end of the file and on an error alike; only ferror tells a finished
    // copy from a broken one.
    if (std::ferror(in.get())) {
        error = SystemError(entry.source, errno);
        return false;
    }
    errno = 0;
    if (zipCloseFileInZip(zip) != ZIP_OK) {
        error = SystemError(zipPath, errno);
        return false;
    }
    return true;
}

bool IsLibraryName(const std::string& name) {
    // Versioned names count too: "libx.so.1" matches, "libx.sound" does not.
    return name.ends_with(".so") || name.find(".so.") != std::string::npos;
}

}  // namespace

bool WriteZip(const std::string& zipPath, const std::vector<TZipEntry>& entries, std::string& error) {
    errno = 0;
    zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) {
        error = SystemError(zipPath, errno);
        return false;
    }
    bool ok = true;
    for (const TZipEntry& entry : entries)
        if (!AddEntry(zip, zipPath, entry, error)) {
            ok = false;
            break;
        }
    errno = 0;
    // The archive is closed even after a failed entry, to release the handle. The test of ok comes
    // second so that closing always happens while the first error text is kept.
    if (zipClose(zip, nullptr) != ZIP_OK && ok) {
        error = SystemError(zipPath, errno);
        ok = false;
    }
    if (!ok) {
        std::error_code ec;
        // Runs after closing. A failure to remove goes into its own ec and does not replace the
        // reason already stored.
        fs::remove(zipPath, ec);
    }
    return ok;
}

std::vector<std::string> LibrariesBeside(const std::string& exePath) {
    std::vector<std::string> libraries;
    std::error_code ec;
    // The error_code forms do not throw: an unreadable folder gives an empty list, and an error
    // midway ends the listing with what was found so far.
    for (fs::directory_iterator it(fs::path(exePath).parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code typeError;  // a regular file (or a link to one): never a folder or a pipe
        if (IsLibraryName(it->path().filename().string()) && it->is_regular_file(typeError))
            libraries.push_back(it->path().string());
    }
    return libraries;
}

bool WriteClientPackage(const std::string& zipPath, const std::string& exePath, const std::string& iniText,
                        int& libraryCount, std::string& error) {
    std::string iniFile;
    if (!WriteTempFile("kvn", iniText, iniFile, error)) return false;
    std::vector<TZipEntry> entries{{exePath, std::string(kFolder) + "kvnclient", true}};
    // A packaged client's folder is the system's program folder: its neighbours are other
    // programs, and its libraries are the system's, which the package's dependencies bring.
    const std::vector<std::string> libraries =
        InstalledByPackage(exePath) ? std::vector<std::string>{} : LibrariesBeside(exePath);
    for (const std::string& library : libraries)
        entries.push_back({library, kFolder + fs::path(library).filename().string(), false});
    entries.push_back({iniFile, std::string(kFolder) + "kvnclient.ini", false});
    // The temporary file must exist until WriteZip has read it, so the result is kept and the file
    // removed before returning.
    const bool ok = WriteZip(zipPath, entries, error);
    std::error_code ec;
    fs::remove(iniFile, ec);
    // Program and settings file are not libraries: 5 entries mean 3 libraries. After a failure the
    // caller's count stays unchanged.
    if (ok) libraryCount = static_cast<int>(entries.size()) - 2;
    return ok;
}

}  // namespace kvn
