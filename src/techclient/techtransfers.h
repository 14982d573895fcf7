#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "kvnupdate/filechecks.h"
#include "platform/event.h"
#include "techclient/records.h"

namespace kvn {

// The larger payloads: files downloaded chunk by chunk (client update, app packages), the backup
// the server exports and the one uploaded for import. The transfers run on the GUI thread and
// block it, calling the progress callback every wait step; the reader thread files what arrives
// in the mailboxes. One transfer at a time.
class TTechTransfers {
  public:
    struct TWaits {
        int64_t StepMs = 250;     // one wait step, one progress call
        int64_t ChunkMs = 30000;  // silence before a download gives up
        int64_t BackupMs = 60000;
    };
    using TSend = std::function<bool(const nlohmann::ordered_json& message)>;

    TTechTransfers(std::function<bool()> loggedIn, TSend send, TWaits waits);

    // Reader thread: an "upd-data" or "backup-data" message.
    void TakeChunk(const nlohmann::json& message);
    void TakeBackup(const nlohmann::json& message);

    // Downloads the file to path with the current download kind. The callback sees base + the
    // bytes of this file so far, and total. On failure no file is left at path.
    bool DownloadFile(const TUpdateFile& file, const std::string& path, const TProgressCallback& progress,
                      int64_t base, int64_t total, std::string& error);
    // The same as "app-get", with base 0 and the file's size as total.
    bool DownloadAppPackage(const TUpdateFile& file, const std::string& path,
                            const TProgressCallback& progress, std::string& error);
    bool ExportBackup(const std::string& password, const std::string& backupPassword,
                      const TProgressCallback& progress, std::string& data, std::string& error);
    // Fire and forget: the outcome arrives as a "result".
    void ImportBackup(const std::string& password, const std::string& backupPassword,
                      const std::string& data);

    // "upd-get", or "app-get" during DownloadAppPackage.
    const std::string& DownloadKind() const { return kind_; }

  private:
    struct TChunk {
        bool arrived = false;
        std::string name;
        int64_t off = -1;
        std::string data;
        std::string error;
        bool eof = false;
    };
    struct TBackup {
        bool arrived = false;
        std::string data;
        std::string error;
    };
    // Waits one step for the chunk and takes it when it came.
    bool TakeArrivedChunk(TChunk& chunk);
    bool ReceiveFile(const TUpdateFile& file, std::FILE* out, const std::string& path,
                     const TProgressCallback& progress, int64_t base, int64_t total, std::string& error);

    const std::function<bool()> loggedIn_;
    const TSend send_;
    const TWaits waits_;
    std::string kind_ = "upd-get";  // GUI thread

    std::mutex lock_;  // the mailboxes
    TChunk chunk_;
    TBackup backup_;
    TAutoResetEvent reply_;
};

}  // namespace kvn
