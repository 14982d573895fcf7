#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "clientform/shared/localsettings.h"
#include "clientform/shared/viewcontext.h"
#include "clientform/shared/windowservices.h"

class QWidget;

namespace kvn {

class TAccountsView;
class TClientPackageSaver;
class TClientUpdate;
class TConnectionsView;
class TCredentialsArea;
class TCustomerLog;
class TCustomerMaintenance;
class TCustomersView;
class TLoginFlow;
class TOwnAccount;
class TProxySettings;
class TServerBackup;
class TServerSettings;
class TServerView;
class TTechClient;

// The pages the areas fill, one per tab.
struct TAreaPages {
    QWidget* connections = nullptr;
    QWidget* customers = nullptr;
    QWidget* account = nullptr;
    QWidget* server = nullptr;
};

// The areas of the client, made and wired to each other in one place: which area may call which
// is decided here, and each gets only the protocol client, the window's services and the settings
// it needs.
class TClientAreas {
  public:
    TClientAreas(TTechClient& client, TWindowServices& window, TLocalSettings& local,
                 const TAreaPages& pages);
    ~TClientAreas();
    TClientAreas(const TClientAreas&) = delete;
    TClientAreas& operator=(const TClientAreas&) = delete;

    TViewContext& ViewContext() { return viewContext_; }
    TConnectionsView& Connections() { return *connections_; }
    TCustomersView& Customers() { return *customers_; }
    TCustomerMaintenance& Maintenance() { return *maintenance_; }
    TCustomerLog& CustomerLog() { return *customerLog_; }
    TCredentialsArea& Credentials() { return *credentials_; }
    TOwnAccount& OwnAccount() { return *ownAccount_; }
    TClientPackageSaver& ClientPackages() { return *clientPackages_; }
    TAccountsView& AccountsView() { return *accountsView_; }
    TLoginFlow& Login() { return *login_; }
    TServerView& ServerView() { return *serverView_; }
    TServerSettings& ServerSettings() { return *serverSettings_; }
    TProxySettings& Proxy() { return *proxy_; }
    TServerBackup& Backup() { return *backup_; }
    TClientUpdate& Update() { return *update_; }

  private:
    TViewContext viewContext_;
    // The views live on their pages (Qt owns them); the rest is owned here.
    TConnectionsView* connections_ = nullptr;
    TCustomersView* customers_ = nullptr;
    TCustomerMaintenance* maintenance_ = nullptr;
    TAccountsView* accountsView_ = nullptr;
    TServerView* serverView_ = nullptr;
    std::unique_ptr<TCustomerLog> customerLog_;
    std::unique_ptr<TCredentialsArea> credentials_;
    std::unique_ptr<TOwnAccount> ownAccount_;
    std::unique_ptr<TClientPackageSaver> clientPackages_;
    std::unique_ptr<TLoginFlow> login_;
    std::unique_ptr<TServerSettings> serverSettings_;
    std::unique_ptr<TProxySettings> proxy_;
    std::unique_ptr<TServerBackup> backup_;
    std::unique_ptr<TClientUpdate> update_;
};

}  // namespace kvn
