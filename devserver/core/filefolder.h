#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "kvnupdate/clientfolder.h"

namespace kvn::dev {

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

}  // namespace kvn::dev
