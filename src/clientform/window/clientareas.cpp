/*
 * Builds the client's functional areas and wires them to each other. Each gets references to the
 * shared client and window, some also to the local settings or to an area built earlier, so the
 * order of construction matters. Where two areas need each other, one side gets a lambda that
 * looks up its partner only when called. These lambdas capture this object, which therefore has to
 * outlive every call made through them.
 */
#include "clientform/window/clientareas.h"

#include "clientform/accounts/accountsview.h"
#include "clientform/accounts/clientpackagesaver.h"
#include "clientform/accounts/ownaccount.h"
#include "clientform/connections/connectionsview.h"
#include "clientform/credentials/credentialsarea.h"
#include "clientform/customers/customerlist.h"
#include "clientform/customers/customerlog.h"
#include "clientform/customers/customermaintenance.h"
#include "clientform/customers/customersview.h"
#include "clientform/customers/dialindialog.h"
#include "clientform/login/loginflow.h"
#include "clientform/server/proxysettings.h"
#include "clientform/server/serverbackup.h"
#include "clientform/server/serversettings.h"
#include "clientform/server/serverview.h"
#include "clientform/update/clientupdate.h"
#include "kvnui/qtext.h"

namespace kvn {

TClientAreas::TClientAreas(TTechClient& client, TWindowServices& window, TLocalSettings& local,
                           const TAreaPages& pages) {
    connections_ = new TConnectionsView(client, window, viewContext_, local, pages.connections);
    // Takes the connections view by reference and shares viewContext_ with it, so that view has to
    // exist first.
    customers_ = new TCustomersView(client, window, viewContext_, pages.customers, *connections_);
    maintenance_ = new TCustomerMaintenance(client, window, *customers_);
    customerLog_ = std::make_unique<TCustomerLog>(client, window, *customers_);
    credentials_ = std::make_unique<TCredentialsArea>(client, window, local);
    // The view is also the connection's context object, so Qt drops the connection when the view
    // is destroyed.
    QObject::connect(connections_, &TConnectionsView::CredentialsRequested, connections_,
                     [this](const QString& customer) { credentials_->OpenCredentials(StdStr(customer)); });
    QObject::connect(customers_, &TCustomersView::CustomerActionRequested, customers_,
                     [this](int action, const TDialRow& row) {
                         // Only the credentials action is handled here; the signal's other action
                         // values pass without effect.
                         if (action == acCredentials) credentials_->OpenCredentials(row.Customer.name);
                     });

    update_ = std::make_unique<TClientUpdate>(client, window, local);
    ownAccount_ = std::make_unique<TOwnAccount>(client, window);
    // The same executable the self-update replaces (tests put another one in).
    clientPackages_ = std::make_unique<TClientPackageSaver>(
        client, window, local, [this] { return update_->Hooks.ExecutablePath(); });
    accountsView_ = new TAccountsView(client, window, *ownAccount_, *clientPackages_, pages.account);
    // What the login flow calls back: the accounts view is marked stale, then the device key is
    // ensured with the server key held in local at that moment, so the key must be stored there
    // before the call.
    login_ = std::make_unique<TLoginFlow>(client, local, window.DialogParent(), *ownAccount_, [this, &local] {
        accountsView_->MarkStale();
        credentials_->EnsureDeviceKey(local.ServerKey);
    });

    // serverSettings_, proxy_ and backup_ are still empty here. The lambdas read them when a
    // command is chosen, so none may be called before this constructor has finished.
    serverView_ = new TServerView(client, local, window,
                                  {.policy = [this] { ownAccount_->PolicyDialog(); },
                                   .serverAddress = [this] { serverSettings_->ServerAddressDialog(); },
                                   .backupExport = [this] { backup_->BackupExportDialog(); },
                                   .backupImport = [this] { backup_->BackupImportDialog(); },
                                   .proxy = [this] { proxy_->ProxyDialog(); },
                                   .proxyStatus = [this] { proxy_->ProxyStatusDialog(); },
                                   .displayName = [this] { serverSettings_->DisplayNameDialog(); },
                                   .customerLogRetention = [this] { customerLog_->CustomerLogRetention(); },
                                   .ownLanguage = [this] { serverSettings_->OwnLanguageDialog(); },
                                   .serverLanguage = [this] { serverSettings_->ServerLanguageDialog(); },
                                   .zkApprovals = [this] { credentials_->ZkApprovalsDialog(); },
                                   .zkRecover = [this] { credentials_->ZkRecoverPc(); }},
                                  pages.server);
    // Needs the finished server view, which is why it comes second in this mutual dependency. Its
    // callback reads openedCustomers when called and so sees customers opened later.
    serverSettings_ = std::make_unique<TServerSettings>(
        client, window, local, *serverView_, [this, &client, &window](const QString& reason) {
            return ConfirmOpenDialIns(client, window, viewContext_.openedCustomers, reason);
        });
    proxy_ = std::make_unique<TProxySettings>(client, window);
    backup_ = std::make_unique<TServerBackup>(client, window);
}

// Defined here because std::unique_ptr needs the complete types to delete its objects, and this
// file includes their headers.
TClientAreas::~TClientAreas() = default;

}  // namespace kvn
