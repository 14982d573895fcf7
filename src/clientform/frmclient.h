#pragma once

#include <QMainWindow>
#include <array>
#include <string>

#include "clientform/clientsettings.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QTimer;

namespace kvn {

class TKvnButton;
class TKvnTabBar;
class TKvnTile;
class TProgressBanner;

// The main window: header, count tiles, tab bar with the four pages, log panel and footer.
// It lives from program start to program end.
class TfrmClient : public QMainWindow {
    Q_OBJECT
public:
    // Tile filter values.
    enum { kFilterNone = 0, kFilterConnected = 1, kFilterWaiting = 2, kFilterOlderApp = 4 };

    // programDir is the folder of kvnclient.ini (the executable's folder in normal use).
    explicit TfrmClient(const std::string& programDir);
    ~TfrmClient() override;

    // Long operations disable the main window while at least one of them runs.
    void BeginModal();
    void EndModal();
    int ModalDepth() const { return modalDepth_; }

    void ShowProgressBanner(const QString& text, int percent);
    void HideProgressBanner();

    const std::string& IniPath() const { return iniPath_; }
    const TClientSettings& Settings() const { return settings_; }
    const QString& FilterText() const { return filterText_; }
    int TileFilter() const { return tileFilter_; }
    // The refresh timer runs exactly while a technician is logged in.
    bool LoggedIn() const;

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
    void closeEvent(QCloseEvent* event) override;

    std::string iniPath_;
    TClientSettings settings_;
    int modalDepth_ = 0;
    QString filterText_;
    int tileFilter_ = kFilterNone;
    TProgressBanner* banner_ = nullptr;
};

}  // namespace kvn
