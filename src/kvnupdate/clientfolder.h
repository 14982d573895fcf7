#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kvnupdate/filechecks.h"
#include "kvnupdate/updateoffer.h"

namespace kvn {

// One file of a client folder as a server offers it.
struct TOfferedFile {
    TUpdateFile file;     // name, size, SHA-256
    std::string path;     // on disk
    std::string version;  // from a client version marker in its bytes; empty when it has none
    int64_t mtime = 0;    // modification time when it was hashed
};

// The regular files with safe names in dir, sorted by name, each with its size and SHA-256. A file
// of known whose name, size and modification time are unchanged is taken over without reading it
// again. A missing folder holds nothing.
std::vector<TOfferedFile> ListOfferedFiles(const std::string& dir, const std::vector<TOfferedFile>& known);

// The update such files make: the main executable is a file with a client version marker
// ("kvnclient" when several have one) and gives the version. False when none has a marker.
bool OfferOfFiles(const std::vector<TOfferedFile>& files, TUpdateOffer& offer);

// Hashes the file in pieces and looks for the marker "KVN-CLIENT-VERSION:<version>;" on the way.
// False when it cannot be read.
bool HashOfferedFile(const std::string& path, std::string& sha, std::string& version);

}  // namespace kvn
