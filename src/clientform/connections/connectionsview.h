#pragma once

#include <QWidget>
#include <string>

#include "clientform/connections/connectionlist.h"
#include "clientform/customers/customertexts.h"
#include "clientform/shared/localsettings.h"
#include "clientform/shared/viewcontext.h"
#include "clientform/shared/viewstate.h"
#include "clientform/shared/windowservices.h"

class QMenu;

namespace kvn {

class TKvnButton;
class TKvnGrid;

// The "Verbindungen" tab: every target of the connected customers, one group of rows per
// customer tunnel, with opening in the browser, the local link and disconnecting the tunnel.
class TConnectionsView : public QWidget {
    Q_OBJECT
  public:
    // Fills the page.
    TConnectionsView(TTechClient& client, TWindowServices& window, TViewContext& context,
                     const TLocalSettings& settings, QWidget* page);

    // Rebuilds from a fresh copy of the client's state.
    void RefreshConnections();
    // Rebuilds from the given copy, which the view keeps while it shows it; the number of
    // customers connected, for the tiles.
    int Rebuild(TViewStatePtr state);

    bool GetSelectedTarget(TTargetInfo& target) const;
    void UpdateConnectionButtons();
    // Selects the first row of the customer (letter case ignored); false when it has none.
    bool SelectCustomer(const std::string& name);

    void btnOpenClick();
    void btnLocalClick();
    void btnDisconnectClick();
    // The selected target's context menu item "Lokalen Port festlegen …".
    void PinPortClick();

    // The target of each grid row, in display order.
    int VisibleCount() const { return static_cast<int>(targets_.size()); }
    const TTargetInfo& VisibleTarget(int row) const {
        return state_->targets[static_cast<size_t>(targets_[static_cast<size_t>(row)])];
    }
    // What the grid shows.
    // What the grid shows, built once more from the state and options of the last rebuild.
    TGridRows ShownRows();

    QWidget* pnlButtons = nullptr;
    TKvnButton* btnOpen = nullptr;
    TKvnButton* btnLocal = nullptr;
    TKvnButton* btnDisconnect = nullptr;
    TKvnGrid* grid = nullptr;

  signals:
    // The credentials icon of a customer's row was clicked.
    void CredentialsRequested(const QString& customer);

  private:
    void GridToggle();
    void GridDoubleClick();
    void GridAction();
    void GridRowMenu(QMenu* menu);
    // Guard shared by the two open buttons: the selected target, once its target list is there.
    bool TakeOpenableTarget(TTargetInfo& target);

    TTechClient& client_;
    TWindowServices& window_;
    TViewContext& context_;
    const TLocalSettings& settings_;
    int connectedCount_ = 0;  // of the last rebuild
    TViewStatePtr state_ = std::make_shared<TViewState>();
    TConnectionOptions options_;
    std::vector<int32_t> targets_;  // per row: the index of its target in the state
    TAppInfoCache appInfos_;
    TByteTexts byteTexts_;
};

}  // namespace kvn
