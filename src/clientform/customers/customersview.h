#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "clientform/customers/appupdatenotes.h"
#include "clientform/customers/customerlist.h"
#include "clientform/customers/customertexts.h"
#include "clientform/shared/viewcontext.h"
#include "clientform/shared/viewstate.h"
#include "clientform/shared/windowservices.h"

namespace kvn {

class TConnectionsView;
class TCustomerDetail;
class TKvnButton;
class TKvnGrid;

// What the tiles show of the customers view's last rebuild.
struct TCustomerCounts {
    int waitingPairings = 0;
    int olderApp = 0;
};

// The "Kunden / Dial In" tab: pairings waiting for approval and every customer, with approval
// after comparing the check code, the dial-in number and PIN, and the detail panel.
class TCustomersView : public QWidget {
    Q_OBJECT
  public:
    // Fills the page.
    TCustomersView(TTechClient& client, TWindowServices& window, TViewContext& context, QWidget* page,
                   TConnectionsView& connections);

    // Rebuilds from a fresh copy of the client's state.
    void RefreshCustomers();
    // Rebuilds from the given copy, which the view keeps while it shows it; what the tiles show.
    TCustomerCounts Rebuild(TViewStatePtr state);

    bool GetSelectedDialRow(TDialRow& row) const;
    void UpdateDialButtons();
    void UpdateDetailPanel();

    void btnDialApproveClick();
    void btnDialDenyClick();
    void AskDeleteCustomer();

    // The row of each grid row, in display order.
    int VisibleCount() const { return static_cast<int>(refs_.size()); }
    TDialRow VisibleDialRow(int row) const { return DialRowOf(*state_, refs_[static_cast<size_t>(row)]); }
    // What the grid shows, built once more from the state and options of the last rebuild.
    TGridRows ShownRows();

    QWidget* pnlDialButtons = nullptr;
    TKvnButton* btnDialApprove = nullptr;
    TKvnButton* btnDialDeny = nullptr;
    TKvnGrid* grid = nullptr;
    TCustomerDetail* pnlDetail = nullptr;

  signals:
    // An action icon whose dialog lives elsewhere (credentials, app settings, app update, log).
    void CustomerActionRequested(int action, const kvn::TDialRow& row);

  private:
    void GridDoubleClick();
    void GridAction(int action);
    void ShowDialInHelp(const TTechCustomer& customer);
    // After a request about the selected row: one refresh tick at once.
    void AfterRequest();

    TTechClient& client_;
    TWindowServices& window_;
    TViewContext& context_;
    TCustomerCounts counts_;  // of the last rebuild
    TConnectionsView& connections_;
    TViewStatePtr state_ = std::make_shared<TViewState>();
    TCustomerOptions options_;
    int appUpdatesRunning_ = 0;   // of the last rebuild
    std::vector<TDialRef> refs_;  // per row: the record it shows
    TAppInfoCache appInfos_;
    TAppUpdateNotes updateNotes_;
};

}  // namespace kvn
