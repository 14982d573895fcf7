#pragma once

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "clientform/shared/localsettings.h"
#include "clientform/shared/windowservices.h"
#include "clientform/window/tilebar.h"

class QTabWidget;
class QTimer;

namespace kvn {

// The program's title while no server display name stands in the title bar.
inline constexpr char kAppTitle[] = "KVN-Client für innovaphone-Anlagen";

class TClientAreas;
class TFooterBar;
class TKvnTabBar;
class TLogPanel;
class TProgressBanner;
class TTechClient;
class TWindowHeader;

// The main window frames the areas of the client: header, count tiles, tab bar with the four pages
// the areas fill, log panel and footer. It runs the login loop and the refresh tick, and serves
// the areas (TWindowServices). It lives from program start to program end.
class TfrmClient : public QMainWindow, public TWindowServices {
    Q_OBJECT
  public:
    enum class TStart { LoginOnShow, NoLogin };

    // programDir is the folder of kvnclient.ini (SettingsFolder: the executable's own, or the
    // user's for a packaged client). The login runs once the window is first on screen, unless a
    // test asks for NoLogin.
    explicit TfrmClient(const std::string& programDir, TStart start = TStart::LoginOnShow);
    ~TfrmClient() override;

    bool LoggedIn() const override;  // the refresh timer runs exactly while logged in
    void RefreshNow() override { tmrRefreshTimer(); }
    void BeginModal() override;
    void EndModal() override;
    int ModalDepth() const { return modalDepth_; }
    void ShowProgressBanner(const QString& text, int percent) override;
    void HideProgressBanner() override;
    QString AskSavePath(const QString& caption, const QString& filter, const QString& proposed) override;
    void AddLogLines(const std::vector<std::string>& lines) override;
    QWidget* DialogParent() override { return this; }
    bool ShowPage(TPage page) override;
    bool PageShown(TPage page) const override;
    void SetPageCaption(TPage page, const QString& caption) override;
    void SetFooterText(const QString& text) override;
    void BeginTransfer() override;
    void EndTransfer() override;
    bool TransferCancelled() const override { return closeAfterTransfer_ || closing_; }
    void EndProgram() override;

    // The login loop: true once logged in (settings saved), false when the user quits.
    bool RunLogin(const QString& message);
    void Logout();
    // One refresh tick (the timer calls it every 500 ms while logged in). An exception that
    // escapes it is reported in the log panel and the next tick runs as usual.
    void tmrRefreshTimer();
    // Window title and header name from the server's display name (none while logged out).
    void UpdateTitle();

    TTechClient& Client() { return *client_; }
    TClientAreas& Areas() { return *areas_; }
    const TLocalSettings& LocalSettings() const { return local_; }
    // The save dialog behind AskSavePath; tests answer it themselves.
    std::function<QString(const QString& caption, const QString& filter, const QString& proposed)>
        SavePathAsker;

  private:
    QWidget* BuildPages();
    QWidget* Page(TPage page) const;
    void SearchChange();
    void TileClick(int tile);
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void StartRefreshing();
    void RefreshTick();
    // The views rebuilt from one copy of the client's state; the tiles' counts from them.
    void RebuildViews();
    // Server notices: the first few of a tick as message boxes, the rest as log lines.
    void ShowNotices();
    // After the connection ended: the ports remembered, the views emptied, the header cleared.
    void EndSession();

    std::unique_ptr<TTechClient> client_;
    TLocalSettings local_;
    std::unique_ptr<TClientAreas> areas_;
    TWindowHeader* header_ = nullptr;
    TTileBar* tiles_ = nullptr;
    TKvnTabBar* tabBar_ = nullptr;
    QTabWidget* pcMain_ = nullptr;
    std::array<QWidget*, 4> pages_{};  // by TPage
    TLogPanel* log_ = nullptr;
    TFooterBar* footer_ = nullptr;
    TProgressBanner* banner_ = nullptr;
    QTimer* tmrRefresh_ = nullptr;
    TTileCounts counts_;
    const bool loginOnShow_;
    bool shown_ = false;
    bool closing_ = false;
    bool tickBusy_ = false;
    int modalDepth_ = 0;
    bool transferRunning_ = false;
    bool closeAfterTransfer_ = false;
};

}  // namespace kvn
