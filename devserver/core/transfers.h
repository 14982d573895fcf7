#pragma once

#include <cstddef>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "devserver/core/filefolder.h"

namespace kvn::dev {

// The files as a list of {"name","size","sha"}.
nlohmann::json FileListJson(const TUpdateFileArray& files);

// A fault for testing the client's downloads, armed by the control interface for the next
// download (the next request for offset 0) of the file named "file", or of any file when it is
// empty, and applied from its chunk number "after" on:
//   "offset"     the chunk names another offset
//   "name"       the chunk names another file
//   "long"       the chunk runs past the end of the file
//   "empty"      the chunk has no data and no "eof"
//   "early-eof"  the chunk ends the file too soon
//   "checksum"   a byte of the chunk is changed
//   "error"      the chunk carries the error text "text"
//   "silence"    no more chunks are answered (pings are)
//   "drop"       the connection is ended
//   "delay"      every chunk waits "ms" milliseconds first
struct TDownloadFault {
    std::string kind;
    int after = 0;
    std::string text = "Lesefehler.";
    int delayMs = 0;
    std::string file;
};

// The files kvn-devserver offers: the client's update (client folder) and the app packages (apps
// folder), the chunk size, the version an offer announces and the download fault of the tests.
class TTransfers {
  public:
    static constexpr size_t kDefaultChunk = 1024 * 1024;
    // A chunk travels Base64 inside JSON inside a Base64 frame of at most 4 MiB.
    static constexpr size_t kMostChunk = 2 * 1024 * 1024;

    TTransfers(std::string clientDir, std::string appsDir, size_t chunk);

    TFileFolder& Client() { return client_; }
    TFileFolder& Apps() { return apps_; }
    size_t Chunk() const { return chunk_; }

    // Rescans the client folder; the "update" member of a login answer, or false with the reason
    // why nothing is offered. The offered version is the main executable's marker unless forced.
    bool UpdateOffer(nlohmann::json& offer, std::string& why);
    // Empty: the marker's version again.
    void ForceVersion(const std::string& version);
    // Empty: the main executable found in the folder again.
    void ForceMain(const std::string& name);
    // Entries added to the offer's list as they are, as a server would that names a file twice or
    // more bytes than it holds; none when empty.
    void AddToOffer(TUpdateFileArray files);

    void ArmFault(const TDownloadFault& fault);
    // The fault for the chunk of file just asked for (kind empty: none); offset 0 starts a download.
    TDownloadFault ChunkFault(bool starts, const std::string& file);

  private:
    TFileFolder client_;
    TFileFolder apps_;
    const size_t chunk_;
    std::mutex lock_;
    std::string forcedVersion_;
    std::string forcedMain_;
    TUpdateFileArray added_;
    TDownloadFault armed_, active_;
    int chunksServed_ = 0;
};

}  // namespace kvn::dev
