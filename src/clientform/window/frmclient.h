#pragma once

#include <QMainWindow>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "clientform/shared/localsettings.h"
#include "clientform/shared/viewcontext.h"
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
class TClientPackageSaver;
class TClientUpdate;
class TCredentialsArea;
class TCustomerLog;
class TCustomerMaintenance;
class TConnectionsView;
class TCustomersView;
class TKvnButton;
class TKvnTabBar;
class TKvnTile;
class TLoginFlow;
class TOwnAccount;
class TProgressBanner;
class TProxySettings;
class TServerBackup;
class TServerSettings;
class TServerView;

// The main window: header, count tiles, tab bar with the four pages, log panel and footer.
// It lives from program start to program end.
class TfrmClient : public QMainWindow, public TWindowServices {
    Q_OBJECT
  public:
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
    void SetPageCaption(TPage page, const QString& caption) override;
    void SetFooterText(const QString& text) override;

    const std::string& IniPath() const { return local_.IniPath; }
    const TClientSettings& Settings() const { return local_.Values; }
    // The refresh timer runs exactly while a technician is logged in.
    bool LoggedIn() const override;
    void RefreshNow() override { tmrRefreshTimer(); }

    // The login loop: true once logged in (settings saved), false when the user quits.
    bool RunLogin(const QString& message);
    // Asks about dial-in connections still open before logout or closing; false to stay.
    bool ConfirmOpenDialIns(const QString& reason);
    void Logout();
    // One refresh tick (the timer calls it every 500 ms while logged in). An exception that
    // escapes it is reported in the log panel and the next tick runs as usual.
    void tmrRefreshTimer();

    // --- accounts: the own account with the policy, the accounts tab, the client packages ---
    TOwnAccount& OwnAccount() { return *ownAccount_; }
    TAccountsView& AccountsView() { return *accountsView_; }
    TClientPackageSaver& ClientPackages() { return *clientPackages_; }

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

    // --- credentials and zero knowledge ---
    TCredentialsArea& Credentials() { return *credentials_; }

    // Lines for the log panel, which keeps the newest kMaxLogLines.
    void AddLogLines(const std::vector<std::string>& lines) override;

    // --- self-update (the offer after each login) ---
    TClientUpdate& Update() { return *update_; }
    // Ends the program at once: the message loop returns, the window goes without questions.
    void EndProgram() override;

    void BeginTransfer() override;
    void EndTransfer() override;
    bool TransferCancelled() const override { return closeAfterTransfer_ || closing_; }

    // The one protocol client of the program's life.
    TTechClient& Client() { return *client_; }

    // What the connections and customers views share: filters, expanded and opened customers.
    TViewContext& ViewContext() { return viewContext_; }
    TConnectionsView& Connections() { return *connView_; }
    TCustomersView& Customers() { return *dialView_; }
    TCustomerMaintenance& Maintenance() { return *maintenance_; }
    TServerView& ServerView() { return *serverView_; }

  private:
    // The designed controls; each has its name as object name.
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
    QSplitter* splitter = nullptr;
    QPlainTextEdit* memLog = nullptr;
    QWidget* pnlFooter = nullptr;
    QLabel* lblFooter = nullptr;
    QTimer* tmrRefresh = nullptr;

    QWidget* Page(TPage page) const;
    void FormCreate(const std::string& programDir);
    void NameControls();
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
    void ConnectVaultActions();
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
    TServerView* serverView_ = nullptr;
    std::unique_ptr<TServerSettings> serverSettings_;
    std::unique_ptr<TProxySettings> proxy_;
    std::unique_ptr<TServerBackup> backup_;
    std::unique_ptr<TCustomerLog> customerLog_;
    const bool loginOnShow_;
    bool shown_ = false;
    bool closing_ = false;
    bool tickBusy_ = false;
    int modalDepth_ = 0;
    bool transferRunning_ = false;
    bool closeAfterTransfer_ = false;
    TProgressBanner* banner_ = nullptr;
    TViewContext viewContext_;
    TConnectionsView* connView_ = nullptr;
    TCustomersView* dialView_ = nullptr;
    TCustomerMaintenance* maintenance_ = nullptr;
    // What the tiles show, as the views reported it on the last rebuild.
    int connectedCount_ = 0;
    int waitingPairings_ = 0;
    int olderAppCount_ = 0;
    std::unique_ptr<TCredentialsArea> credentials_;
    std::unique_ptr<TClientUpdate> update_;
    std::unique_ptr<TOwnAccount> ownAccount_;
    std::unique_ptr<TClientPackageSaver> clientPackages_;
    TAccountsView* accountsView_ = nullptr;  // a child of the accounts page
    std::unique_ptr<TLoginFlow> loginFlow_;
};

}  // namespace kvn
