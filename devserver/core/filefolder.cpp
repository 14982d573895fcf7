/*
 * Replaces the folder listing as a whole after each scan, while readers get copies and so hold no
 * references into the shared list.
 */
#include "devserver/core/filefolder.h"

namespace kvn::dev {

void TFileFolder::Rescan() {
    // Listing happens before locking: Files() takes the same non-recursive mutex itself, and
    // readers keep the old list meanwhile.
    std::vector<TOfferedFile> found = ListOfferedFiles(dir_, Files());
    std::lock_guard lock(lock_);
    files_ = std::move(found);
}

std::vector<TOfferedFile> TFileFolder::Files() const {
    std::lock_guard lock(lock_);
    return files_;
}

TUpdateFileArray TFileFolder::List() const {
    TUpdateFileArray list;
    for (const TOfferedFile& f : Files()) list.push_back(f.file);
    return list;
}

bool TFileFolder::Find(const std::string& name, TOfferedFile& file) const {
    std::lock_guard lock(lock_);
    for (const TOfferedFile& f : files_)
        if (f.file.name == name) {
            file = f;
            return true;
        }
    return false;
}

}  // namespace kvn::dev
