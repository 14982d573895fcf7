#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "clientform/appupdatenotes.h"
#include "clientform/customerlist.h"
#include "clientform/customertexts.h"
#include "clientform/viewstate.h"

namespace kvn {

class TfrmClient;
class TConnectionsView;
class TCustomerDetail;
class TKvnButton;
class TKvnGrid;

// The "Kunden / Dial In" tab: pairings waiting for approval and every customer, with approval
// after comparing the check code, the dial-in number and PIN, and the detail panel.
class TCustomersView : public QWidget {
    Q_OBJECT
  public:
    // Fills the page; the main window's help label moves into the button bar.
    TCustomersView(TfrmClient& form, QWidget* page, TConnectionsView& connections);

    // Rebuilds from a fresh copy of the client's state.
    void RefreshCustomers();
    void Rebuild(const TViewState& state);

    bool GetSelectedDialRow(TDialRow& row) const;
    void UpdateDialButtons();
    void UpdateDetailPanel();

    void btnDialApproveClick();
    void btnDialDenyClick();
    void AskDeleteCustomer();

    // The row of each grid row, in display order.
    const std::vector<TDialRow>& VisibleDialRows() const { return shown_.dialRows; }
    // What the grid shows.
    const TCustomerList& Shown() const { return shown_; }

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
    // Sends a request about the selected row, then refreshes at once.
    void AfterRequest();

    TfrmClient& form_;
    TConnectionsView& connections_;
    TCustomerList shown_;
    TAppInfoCache appInfos_;
    TAppUpdateNotes updateNotes_;
};

}  // namespace kvn
