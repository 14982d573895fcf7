#pragma once

#include <QWidget>
#include <string>

#include "techclient/records.h"

class QLabel;

namespace kvn {

class TClientPackageSaver;
class TKvnButton;
class TKvnGrid;
class TOwnAccount;
class TTechClient;
class TWindowServices;

// The accounts tab: for administrators every technician account with its role, rights, second
// factor, lock and activity, and what can be done to it; for everyone the own password and
// second factor. Requests go out without waiting; the server's result shows as a notice and the
// change with the next state.
class TAccountsView : public QWidget {
    Q_OBJECT
  public:
    // Builds the tab on the page (caption "Konto", grid empty). The own account serves the
    // "Mein Konto" buttons, the package saver the grid's package action.
    TAccountsView(TTechClient& client, TWindowServices& window, TOwnAccount& ownAccount,
                  TClientPackageSaver& packages, QWidget* page);

    // Every refresh tick: rebuilds only when what the grid shows has changed.
    void RefreshAccounts();
    // The next refresh rebuilds whatever it finds (after a login).
    void MarkStale() { fingerprint_.clear(); }
    void LayoutAccountsBar();
    // Name and administrator flag of the selected row; false when none is selected.
    bool SelectedAccount(std::string& name, bool& admin) const;
    void AccountAction(int action);

    void NewTechnician();
    void SetPasswordAndRole();
    void EditRights(const std::string& name, const std::string& role, int32_t cred, int32_t cfgedit);
    void ResetSecondFactor();
    void UnlockAccount();
    void DeleteAccount();

    QWidget* pnlBar = nullptr;
    TKvnButton* btnNewTech = nullptr;
    QLabel* lblMyAccount = nullptr;
    TKvnButton* btnMyPassword = nullptr;
    TKvnButton* btnMyFactor = nullptr;
    TKvnGrid* grid = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The explanation of the dialogs that set a password, pieces translated one by one.
    std::string PasswordDialogText(const std::string& name) const;

    TTechClient& client_;
    TWindowServices& window_;
    TOwnAccount& ownAccount_;
    TClientPackageSaver& packages_;
    TTechUserArray users_;  // the rows of the grid, in order
    std::string fingerprint_;
};

}  // namespace kvn
