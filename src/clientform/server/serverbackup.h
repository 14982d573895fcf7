#pragma once

namespace kvn {

class TTechClient;
class TWindowServices;

// The server tab's backup row: the export fetches the server's encrypted backup and saves it as
// it came; the import sends such a file back, which replaces the server's whole state.
class TServerBackup {
  public:
    TServerBackup(TTechClient& client, TWindowServices& window);

    void BackupExportDialog();
    void BackupImportDialog();

  private:
    TTechClient& client_;
    TWindowServices& window_;
};

}  // namespace kvn
