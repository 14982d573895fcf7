// The main window's side of downloads: the self-update's entry points and the guard that keeps
// a running download from being cut by the messages it processes.
#include <QApplication>
#include <QTimer>

#include "clientform/update/clientupdate.h"
#include "clientform/window/frmclient.h"

namespace kvn {

void TfrmClient::CheckClientUpdate() {
    Updater->Check();
}

bool TfrmClient::UpdateProgress(int64_t received, int64_t total) {
    return Updater->Progress(received, total);
}

const std::string& TfrmClient::OfferedVersion() const {
    return Updater->OfferedVersion();
}

void TfrmClient::EndProgram() {
    closing_ = true;
    tmrRefresh->stop();
    client_->Disconnect();  // the local ports are free before the new program wants them
    QCoreApplication::exit(0);
}

void TfrmClient::BeginTransfer() {
    transferRunning_ = true;
    BeginModal();
}

void TfrmClient::EndTransfer() {
    EndModal();
    transferRunning_ = false;
    if (closeAfterTransfer_) QTimer::singleShot(0, this, [this] { close(); });
}

}  // namespace kvn
