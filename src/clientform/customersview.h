#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "clientform/appupdatenotes.h"
#include "clientform/customertexts.h"
#include "clientform/viewstate.h"
#include "techclient/records.h"

namespace kvn {

class TfrmClient;
class TConnectionsView;
class TCustomerDetail;
class TKvnButton;
class TKvnGrid;

// One row of the customers list: a pairing waiting for approval or a customer.
struct TDialRow {
    bool IsPair = false;
    int32_t Tid = 0;       // pairing id
    std::string Code;      // check code, or "SN:" + serial number of a devices-registration PBX
    bool Replaces = false; // approving replaces a pairing of the same name
    bool Connected = false;
    // Pairing rows fill only name, number, peer and updated (the request's time).
    TTechCustomer Customer;
};

// The "Kunden / Dial In" tab: pairings waiting for approval and every customer, with approval
// after comparing the check code, the dial-in number and PIN, and the detail panel.
class TCustomersView : public QWidget {
    Q_OBJECT
  public:
    // Action icons of a customer row, by their bit in the action mask.
    enum TAction { acCredentials = 0, acAppSettings = 1, acAppUpdate = 2, acCustomerLog = 3, acDelete = 4 };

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
    const std::vector<TDialRow>& VisibleDialRows() const { return visibleRows_; }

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
    std::vector<TDialRow> visibleRows_;
    TAppInfoCache appInfos_;
    TAppUpdateNotes updateNotes_;
};

}  // namespace kvn
