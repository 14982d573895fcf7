#pragma once

#include <QObject>
#include <QString>
#include <string>

#include "clientform/shared/windowservices.h"
#include "kvnupdate/filechecks.h"

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QWidget;

namespace kvn {

class TTechClient;
class TCustomersView;
class TKvnButton;
struct TDialRow;

// The customers tab's maintenance: app settings, renaming a PBX without app, app update, moving
// customers to another server address, and downloading an app package. Each dialog sends one
// request without waiting; the effect shows in the server state of the next ticks.
class TCustomerMaintenance : public QObject {
    Q_OBJECT
  public:
    // Adds its two buttons to the view's button bar and takes the view's actions 1 and 2.
    TCustomerMaintenance(TTechClient& client, TWindowServices& window, TCustomersView& view);

    // After each login: "Backend-Adresse für alle Kunden …" only for administrators.
    void RoleChanged();

    void EditAppSettings(const std::string& name);
    void EditCustomerName(const std::string& name);
    void StartAppUpdate();
    // customer empty: all customers.
    void MoveBackend(const std::string& customer);
    void ShowAppPackages();
    void SaveAppPackage(int index);
    bool PackageProgress(int64_t received, int64_t total);

    TKvnButton* btnMoveAll = nullptr;
    TKvnButton* btnAppPackages = nullptr;
    QMenu* mnuAppPackages = nullptr;
    TUpdateFileArray AppPackages;  // of the menu last built, by name
    bool DownloadCancelled = false;
    // The progress window of the running package download.
    QWidget* frmPackage = nullptr;
    QProgressBar* pbPackage = nullptr;
    QLabel* lblPackageBytes = nullptr;
    QPushButton* btnPackageCancel = nullptr;

  private:
    void CustomerAction(int action, const TDialRow& row);
    bool DownloadPackage(const TUpdateFile& file, const QString& path, std::string& error);
    void OpenProgressWindow(const TUpdateFile& file);

    TTechClient& client_;
    TWindowServices& window_;
    TCustomersView& view_;
    QString footer_;
};

}  // namespace kvn
