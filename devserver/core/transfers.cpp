/*
 * Builds the update offer from the client folder and picks the fault for each chunk served. Forced
 * values, added entries and the armed fault wait under one lock until an offer or a download uses
 * them. Fault progress is kept once for the whole server, not per connection.
 */
#include "devserver/core/transfers.h"

#include <algorithm>

namespace kvn::dev {

nlohmann::json FileListJson(const TUpdateFileArray& files) {
    // Starts as an array so that no files give [] rather than null.
    nlohmann::json list = nlohmann::json::array();
    for (const TUpdateFile& f : files) list.push_back({{"name", f.name}, {"size", f.size}, {"sha", f.sha}});
    return list;
}

// The lower bound of 1 matters: a chunk size of 0 would never move a download forward.
TTransfers::TTransfers(std::string clientDir, std::string appsDir, size_t chunk)
    : client_(std::move(clientDir)),
      apps_(std::move(appsDir)),
      chunk_(std::clamp<size_t>(chunk, 1, kMostChunk)) {}

bool TTransfers::UpdateOffer(nlohmann::json& offer, std::string& why) {
    client_.Rescan();
    const std::vector<TOfferedFile> files = client_.Files();
    if (files.empty()) {
        why = "no client update offered: " + client_.Dir() + " holds no files";
        return false;
    }
    TUpdateOffer update;
    if (!OfferOfFiles(files, update)) {
        why = "no client update offered: no file in " + client_.Dir() + " carries a client version marker";
        return false;
    }
    {
        // Forced values replace the found ones only in this offer's copy, so clearing them brings
        // the folder's own back.
        std::lock_guard lock(lock_);
        if (!forcedVersion_.empty()) update.version = forcedVersion_;
        if (!forcedMain_.empty()) update.main = forcedMain_;
        update.files.insert(update.files.end(), added_.begin(), added_.end());
    }
    offer = {{"ver", update.version}, {"main", update.main}, {"files", FileListJson(update.files)}};
    return true;
}

void TTransfers::ForceVersion(const std::string& version) {
    std::lock_guard lock(lock_);
    forcedVersion_ = version;
}

void TTransfers::ForceMain(const std::string& name) {
    std::lock_guard lock(lock_);
    forcedMain_ = name;
}

void TTransfers::AddToOffer(TUpdateFileArray files) {
    std::lock_guard lock(lock_);
    added_ = std::move(files);
}

void TTransfers::ArmFault(const TDownloadFault& fault) {
    std::lock_guard lock(lock_);
    armed_ = fault;
}

// A download of another file ends the active fault but leaves the armed one waiting; a matching
// start uses it up.
TDownloadFault TTransfers::ChunkFault(bool starts, const std::string& file) {
    std::lock_guard lock(lock_);
    if (starts) {
        const bool meant = armed_.file.empty() || armed_.file == file;
        active_ = meant ? armed_ : TDownloadFault{};
        if (meant) armed_ = {};
        chunksServed_ = 0;
    }
    const int chunk = chunksServed_++;
    const bool lasting = active_.kind == "silence" || active_.kind == "delay";
    // With "after" 2, chunks 0 and 1 are untouched and chunk 2 gets the fault; from chunk 3 on
    // only "silence" and "delay" continue.
    if (active_.kind.empty() || chunk < active_.after || (chunk > active_.after && !lasting)) return {};
    return active_;
}

}  // namespace kvn::dev
