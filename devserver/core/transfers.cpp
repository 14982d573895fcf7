#include "devserver/core/transfers.h"

#include <algorithm>

namespace kvn::dev {

nlohmann::json FileListJson(const TUpdateFileArray& files) {
    nlohmann::json list = nlohmann::json::array();
    for (const TUpdateFile& f : files) list.push_back({{"name", f.name}, {"size", f.size}, {"sha", f.sha}});
    return list;
}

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
    // The main executable carries the version marker; "kvnclient" wins when several do.
    const TOfferedFile* main = nullptr;
    for (const TOfferedFile& f : files)
        if (!f.version.empty() && (!main || f.file.name == "kvnclient")) main = &f;
    if (!main) {
        why = "no client update offered: no file in " + client_.Dir() + " carries a client version marker";
        return false;
    }
    std::string version;
    {
        std::lock_guard lock(lock_);
        version = forcedVersion_.empty() ? main->version : forcedVersion_;
    }
    offer = {{"ver", version}, {"main", main->file.name}, {"files", FileListJson(client_.List())}};
    return true;
}

void TTransfers::ForceVersion(const std::string& version) {
    std::lock_guard lock(lock_);
    forcedVersion_ = version;
}

void TTransfers::ArmFault(const TDownloadFault& fault) {
    std::lock_guard lock(lock_);
    armed_ = fault;
}

TDownloadFault TTransfers::ChunkFault(bool starts) {
    std::lock_guard lock(lock_);
    if (starts) {
        active_ = armed_;
        armed_ = {};
        chunksServed_ = 0;
    }
    const int chunk = chunksServed_++;
    const bool lasting = active_.kind == "silence" || active_.kind == "delay";
    if (active_.kind.empty() || chunk < active_.after || (chunk > active_.after && !lasting)) return {};
    return active_;
}

}  // namespace kvn::dev
