#pragma once

#include <QMainWindow>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "clientform/shared/localsettings.h"
#include "clientform/shared/viewstate.h"
#include "clientform/shared/windowservices.h"
#include "techclient/clientsettings.h"
#include "techclient/techclient.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QTimer;

namespace kvn {

// The program's title while no server display name stands in the title bar.
inline constexpr char kAppTitle[] = "KVN-Client für innovaphone-Anlagen";

class TAccountsView;
class TClientUpdate;
class TCustomerLog;
class TCustomerMaintenance;
class TConnectionsView;
class TCustomersView;
class TKvnButton;
class TKvnTabBar;
class TKvnTile;
class TProgressBanner;
class TProxySettings;
class TServerBackup;
class TServerSettings;
class TServerView;
class TZkApprovalsDialog;

// The main window: header, count tiles, tab bar with the four pages, log panel and footer.
// It lives from program start to program end.
class TfrmClient : public QMainWindow, public TWindowServices {
    Q_OBJECT
  public:
    // Tile filter values.
    enum { kFilterNone = 0, kFilterConnected = 1, kFilterWaiting = 2, kFilterOlderApp = 4 };

    enum class TStart { LoginOnShow, NoLogin };

    // programDir is the folder of kvnclient.ini (the executable's folder in normal use). The
    // login runs once the window is first on screen, unless a test asks for NoLogin.
    explicit TfrmClient(const std::string& programDir, TStart start = TStart::LoginOnShow);
    ~TfrmClient() override;

    // Long operations disable the main window while at least one of them runs.
    void BeginModal() override;
    void EndModal() override;
    int ModalDepth() const { return modalDepth_; }

    void ShowProgressBanner(const QString& text, int percent) override;
    void HideProgressBanner() override;
    QString AskSavePath(const QString& caption, const QString& filter, const QString& proposed) override {
        return SavePathAsker(caption, filter, proposed);
    }
    QWidget* DialogParent() override { return this; }
    bool ShowPage(TPage page) override;
    bool PageShown(TPage page) const override;
    void SetFooterText(const QString& text) override;

    const std::string& IniPath() const { return local_.IniPath; }
    const TClientSettings& Settings() const { return local_.Values; }
    const QString& FilterText() const { return filterText_; }
    int TileFilter() const { return tileFilter_; }
    // The refresh timer runs exactly while a technician is logged in.
    bool LoggedIn() const;

    // The login loop: true once logged in (settings saved), false when the user quits.
    bool RunLogin(const QString& message);
    // Connects to the address in the settings and settles trust in the server's key.
    bool ConnectAndTrust(QString& error);
    // First-time set-up: 1 done and logged in, 0 quit, 2 back to the login dialog.
    int RunSetup(QString& message);
    void SaveLoginSettings();
    // Asks about dial-in connections still open before logout or closing; false to stay.
    bool ConfirmOpenDialIns(const QString& reason);
    void Logout();
    // One refresh tick (the timer calls it every 500 ms while logged in). An exception that
    // escapes it is reported in the log panel and the next tick runs as usual.
    void tmrRefreshTimer();

    // --- own account, policy and second factor ---
    // What the server asks for right after the login (a new password, a second factor), with
    // the password just typed; false when the user gave up or the connection ended.
    bool EnforceLoginRequirements(const std::string& password);
    // The set-up dialog with QR code; password may be empty (the forced set-up). True once the
    // server confirmed a code.
    bool SetupSecondFactor(const std::string& password);
    void ChangeOwnPassword();
    void OwnSecondFactor();
    void PolicyDialog();
    // The client package for a technician (frmclient_package.cpp).
    void SaveClientPackage(const std::string& user);

    // The save dialog of the files the client writes (SaveFileDialog); tests answer it themselves.
    // filter as "text|pattern"; empty: cancelled.
    std::function<QString(const QString& caption, const QString& filter, const QString& proposed)>
        SavePathAsker;

    // Window title and header name from the server's display name (none while logged out).
    void UpdateTitle();

    // --- the server tab's areas and the customer log ---
    TServerSettings& ServerSettings() { return *serverSettings_; }
    TProxySettings& Proxy() { return *proxy_; }
    TServerBackup& Backup() { return *backup_; }
    TCustomerLog& CustomerLog() { return *customerLog_; }

    // --- credentials and zero knowledge (frmclient_vault.cpp) ---
    // Loads or makes this PC's device key for the server and user and announces it.
    void EnsureDeviceKey(const std::string& serverKey);
    void OpenCredentials(const std::string& customer);
    // Shows what the vault noticed about zero knowledge (a changed key or recovery key, a server
    // that says it is off), each once; every refresh tick.
    void ZkAnnounce();
    // Offers the set-up or announces waiting PCs to administrators; every refresh tick.
    void ZkPrompt();
    bool ZkSetupWizard();
    bool ShowRecoveryKey(const std::string& keyText, const std::string& explanation);
    // The approvals dialog and its actions (the server tab's "Freigaben …").
    void ZkApprovalsDialog();
    void ZkRefreshList();
    void ZkApprovePc();
    void ZkRevokePc();
    // After "Entziehen": the administrator ticks the approved PCs that keep the key; false: cancelled.
    bool ChooseKeptPcs(const std::string& revokedPub, std::vector<std::string>& kept);
    void ZkNewRecoveryKey();
    void ZkSwitch();
    // Approves this PC with the recovery key (the server tab's "Wiederherstellen …").
    void ZkRecoverPc();
    bool ZkSetupAsked = false;   // the set-up wizard was offered in this login
    int32_t ZkPendingShown = 0;  // the waiting count last announced

    // Lines for the log panel, which keeps the newest kMaxLogLines.
    void AddLogLines(const std::vector<std::string>& lines) override;

    // --- self-update (the offer after each login) ---
    bool UpdateProgress(int64_t received, int64_t total);
    const std::string& OfferedVersion() const;
    std::unique_ptr<TClientUpdate> Updater;
    // Ends the program at once: the message loop returns, the window goes without questions.
    void EndProgram() override;

    void BeginTransfer() override;
    void EndTransfer() override;
    bool TransferCancelled() const override { return closeAfterTransfer_ || closing_; }

    // The one protocol client of the program's life.
    TTechClient& Client() { return *client_; }

    // Written by the connections and customers views on each rebuild; the tiles show the counts.
    int ConnectedCount = 0;
    int WaitingPairings = 0;
    int OlderAppCount = 0;
    int CustomerCount = 0;
    std::string NewestAppVersion;
    // Customers whose target rows are expanded in the connections grid, for the program run.
    QStringList ExpandedCustomers;
    // Customers opened from this client since the program started (never cleared).
    const QStringList& OpenedCustomers() const { return openedCustomers_; }
    void AddOpenedCustomer(const QString& name);
    // The copy of the client's state the views show; the same one while nothing changed.
    TViewStatePtr ViewState() { return viewStates_.Take(*client_); }
    TConnectionsView* ConnView = nullptr;
    TCustomersView* DialView = nullptr;
    TCustomerMaintenance* Maintenance = nullptr;
    TAccountsView* AccountsView = nullptr;
    TServerView* ServerView = nullptr;

    // Designed controls, named as in the rest of the program.
    QWidget* pnlTop = nullptr;
    QLabel* imgLogo = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    QLineEdit* edtSearch = nullptr;
    TKvnButton* btnShowAll = nullptr;
    QLabel* lblDisplayName = nullptr;
    QLabel* lblUser = nullptr;
    QLabel* lblRole = nullptr;
    TKvnButton* btnLogout = nullptr;
    QWidget* pnlTiles = nullptr;
    std::array<TKvnTile*, 4> tiles{};
    TKvnTabBar* tabBar = nullptr;
    QTabWidget* pcMain = nullptr;
    QWidget* tsConn = nullptr;
    QWidget* tsDial = nullptr;
    QWidget* tsAccount = nullptr;
    QWidget* tsServer = nullptr;
    QLabel* lblConnInfo = nullptr;
    QLabel* lblDialHelp = nullptr;
    QSplitter* splitter = nullptr;
    QPlainTextEdit* memLog = nullptr;
    QWidget* pnlFooter = nullptr;
    QLabel* lblFooter = nullptr;
    QTimer* tmrRefresh = nullptr;

  private:
    QWidget* Page(TPage page) const;
    void FormCreate(const std::string& programDir);
    QWidget* BuildHeader();
    void LayoutHeader();
    QWidget* BuildTiles();
    QWidget* BuildPages();
    QWidget* BuildFooter();
    void StyleLogPanel();
    void edtSearchChange();
    void btnShowAllClick();
    void TileClick(int index);
    void UserLabelClick();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void OfferPreviousAddress(const QString& error, QString& message);
    // Keeps the connection alive and the window painting while a request waits.
    TProgressCallback WaitStep();
    void ConnectVaultActions();
    void CheckClientUpdate();
    void StartRefreshing();
    void AppendLogLines();
    // Server notices: the first few of a tick as message boxes, the rest as log lines.
    void ShowNotices();
    QString FooterText() const;
    void ShowLoggedOut();
    void RefreshTick();
    // Rebuilds the connections and customers views from one copy of the client's state.
    void RebuildViews();

    std::unique_ptr<TTechClient> client_;
    TLocalSettings local_;
    std::unique_ptr<TServerSettings> serverSettings_;
    std::unique_ptr<TProxySettings> proxy_;
    std::unique_ptr<TServerBackup> backup_;
    std::unique_ptr<TCustomerLog> customerLog_;
    const bool loginOnShow_;
    bool shown_ = false;
    bool closing_ = false;
    bool tickBusy_ = false;
    bool trustRefused_ = false;
    QStringList openedCustomers_;
    int modalDepth_ = 0;
    QString filterText_;
    int tileFilter_ = kFilterNone;
    bool transferRunning_ = false;
    bool closeAfterTransfer_ = false;
    TProgressBanner* banner_ = nullptr;
    TZkApprovalsDialog* zkDialog_ = nullptr;  // while the approvals dialog is open
    TViewStateSource viewStates_;
};

}  // namespace kvn
