// TTechClient's file transfers, carried out by its TTechTransfers.
#include "techclient/techclient.h"

namespace kvn {

// Adds no lock or login check of its own. The answers reach the same transfers_ object on the
// reader thread, where Dispatch hands each "upd-data" message to TakeChunk.
bool TTechClient::DownloadFile(const TUpdateFile& file, const std::string& path,
                               const TProgressCallback& progress, int64_t progressBase, int64_t progressTotal,
                               std::string& error) {
    return transfers_->DownloadFile(file, path, progress, progressBase, progressTotal, error);
}

bool TTechClient::DownloadAppPackage(const TUpdateFile& file, const std::string& path,
                                     const TProgressCallback& progress, std::string& error) {
    return transfers_->DownloadAppPackage(file, path, progress, error);
}

// The reply takes a similar route: Dispatch passes "backup-data" to TakeBackup on transfers_.
bool TTechClient::ExportBackup(const std::string& password, const std::string& backupPassword,
                               const TProgressCallback& progress, std::string& data, std::string& error) {
    return transfers_->ExportBackup(password, backupPassword, progress, data, error);
}

// Returns nothing and has no error parameter, so a normal return says nothing about the outcome.
void TTechClient::ImportBackup(const std::string& password, const std::string& backupPassword,
                               const std::string& data) {
    transfers_->ImportBackup(password, backupPassword, data);
}

// Hands out a reference, not a copy, so it must not be used beyond the life of transfers_.
const std::string& TTechClient::DownloadKind() const {
    return transfers_->DownloadKind();
}

}  // namespace kvn
