#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kvnupdate/filechecks.h"

namespace kvn::dev {

// One file a folder offers for download.
struct TOfferedFile {
    TUpdateFile file;     // name, size, SHA-256
    std::string path;     // on disk
    std::string version;  // from a client version marker in its bytes; empty when it has none
    int64_t mtime = 0;    // modification time when it was hashed
};

// A folder whose files are offered for download: the regular files with safe names, each with
// its size and SHA-256. Digests are kept while a file's size and modification time stay, so a
// rescan reads only new or changed files. Safe from any thread; no lock is held while reading.
class TFileFolder {
  public:
    explicit TFileFolder(std::string dir) : dir_(std::move(dir)) {}

    const std::string& Dir() const { return dir_; }
    // Reads the folder again; a missing folder offers nothing.
    void Rescan();
    // The files of the last scan, sorted by name.
    std::vector<TOfferedFile> Files() const;
    TUpdateFileArray List() const;
    // The file with exactly that name.
    bool Find(const std::string& name, TOfferedFile& file) const;

  private:
    const std::string dir_;
    mutable std::mutex lock_;
    std::vector<TOfferedFile> files_;
};

// Hashes the file in pieces and looks for the marker "KVN-CLIENT-VERSION:<version>;" on the way.
// False when it cannot be read.
bool HashOfferedFile(const std::string& path, std::string& sha, std::string& version);

}  // namespace kvn::dev
