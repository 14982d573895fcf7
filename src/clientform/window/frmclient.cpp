#include "clientform/window/frmclient.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "clientform/accounts/accountsview.h"
#include "clientform/connections/connectionsview.h"
#include "clientform/customers/customerlog.h"
#include "clientform/customers/customermaintenance.h"
#include "clientform/customers/customersview.h"
#include "clientform/server/proxysettings.h"
#include "clientform/server/serverbackup.h"
#include "clientform/server/serversettings.h"
#include "clientform/server/serverview.h"
#include "clientform/shared/datafolder.h"
#include "clientform/shared/savefiledialog.h"
#include "clientform/update/clientupdate.h"
#include "clientform/window/progressbanner.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/eventguard.h"
#include "kvnui/kvnstyle.h"
#include "kvnui/kvntabbar.h"
#include "kvnui/kvntile.h"
#include "kvnui/plaintext.h"
#include "kvnui/qtext.h"
#include "kvnui/translatecomponents.h"
#include "kvnupdate/versions.h"
#include "techclient/formatting.h"

namespace kvn {

namespace {

void SetBackground(QWidget* w, const QColor& color) {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
}

struct TileSpec {
    const char* caption;
    QColor accent;
};
const TileSpec kTiles[4] = {
    {"Kunden verbunden", QColor(0x2E, 0x9E, 0x5B)},
    {"Kopplung wartet", QColor(0xF0, 0x8A, 0x24)},
    {"Techniker angemeldet", QColor(0x3B, 0x82, 0xC4)},
    {"Kunden mit älterer App", QColor(0xB4, 0xBA, 0xC2)},
};
// The filter each tile toggles; the technicians tile opens the accounts tab instead.
constexpr int kTileFilter[4] = {TfrmClient::kFilterConnected, TfrmClient::kFilterWaiting, 0,
                                TfrmClient::kFilterOlderApp};

}  // namespace

TfrmClient::TfrmClient(const std::string& programDir, TStart start)
    : loginOnShow_(start == TStart::LoginOnShow) {
    FormCreate(programDir);
    SetEscapeSink([this](const std::string& line) { AddLogLines({ClockTime() + "  " + line}); });
}

TfrmClient::~TfrmClient() {
    SetEscapeSink({});
}

void TfrmClient::FormCreate(const std::string& programDir) {
    // Settings and language come first: nothing may be translated before the table is loaded.
    local_.IniPath = ResolveIniPath(programDir);
    TServerSettings::LoadLanguageSettings(local_);

    // No application display name: the window system would append it to every dialog's caption.
    setWindowTitle(QString::fromUtf8(kAppTitle));
    resize(1420, 720);
    setMinimumSize(720, 360);
    setWindowState(Qt::WindowMaximized);
    statusBar()->setToolTip(QString::fromLatin1(ClientVersionMarker()));
    statusBar()->hide();
    client_ = std::make_unique<TTechClient>(local_.Values.FirstPort);
    Updater = std::make_unique<TClientUpdate>(*this);
    SavePathAsker = [this](const QString& caption, const QString& filter, const QString& proposed) {
        return SaveFileDialog(this, caption, filter, proposed);
    };

    auto* central = new QWidget(this);
    SetBackground(central, colors::kBarBackground);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(BuildHeader());
    layout->addWidget(BuildTiles());
    tabBar = new TKvnTabBar(central);
    layout->addWidget(tabBar);

    splitter = new QSplitter(Qt::Vertical, central);
    splitter->setHandleWidth(5);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(BuildPages());
    memLog = new QPlainTextEdit(splitter);
    splitter->addWidget(memLog);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({1000, 148});
    layout->addWidget(splitter, 1);
    layout->addWidget(BuildFooter());
    setCentralWidget(central);
    ConnView = new TConnectionsView(*this, tsConn);
    DialView = new TCustomersView(*this, tsDial, *ConnView);
    Maintenance = new TCustomerMaintenance(*this, *DialView);
    AccountsView = new TAccountsView(*this, tsAccount);
    ServerView = new TServerView(*client_, local_, *this,
                                 {.policy = [this] { PolicyDialog(); },
                                  .serverAddress = [this] { serverSettings_->ServerAddressDialog(); },
                                  .backupExport = [this] { backup_->BackupExportDialog(); },
                                  .backupImport = [this] { backup_->BackupImportDialog(); },
                                  .proxy = [this] { proxy_->ProxyDialog(); },
                                  .proxyStatus = [this] { proxy_->ProxyStatusDialog(); },
                                  .displayName = [this] { serverSettings_->DisplayNameDialog(); },
                                  .customerLogRetention = [this] { customerLog_->CustomerLogRetention(); },
                                  .ownLanguage = [this] { serverSettings_->OwnLanguageDialog(); },
                                  .serverLanguage = [this] { serverSettings_->ServerLanguageDialog(); },
                                  .zkApprovals = [this] { ZkApprovalsDialog(); },
                                  .zkRecover = [this] { ZkRecoverPc(); }},
                                 tsServer);
    serverSettings_ = std::make_unique<TServerSettings>(
        *client_, *this, local_, *ServerView,
        [this](const QString& reason) { return ConfirmOpenDialIns(reason); });
    proxy_ = std::make_unique<TProxySettings>(*client_, *this);
    backup_ = std::make_unique<TServerBackup>(*client_, *this);
    customerLog_ = std::make_unique<TCustomerLog>(*client_, *this, *DialView);
    ConnectVaultActions();

    tabBar->Attach(pcMain, {0xE71B, 0xE716, 0xE77B, 0xE713});
    TranslateComponents(this);
    edtSearch->setPlaceholderText(TQ("Kunde suchen …"));
    lblFooter->setText(TQ(kAppTitle));
    StyleLogPanel();
    AddLogLines(AdoptTitledDataFolder());

    tmrRefresh = new QTimer(this);
    tmrRefresh->setInterval(500);
    connect(tmrRefresh, &QTimer::timeout, this, &TfrmClient::tmrRefreshTimer);
}

QWidget* TfrmClient::BuildTiles() {
    pnlTiles = new QWidget(this);
    pnlTiles->setFixedHeight(76);
    SetBackground(pnlTiles, colors::kBarBackground);
    for (int i = 0; i < 4; ++i) {
        auto* tile = new TKvnTile(pnlTiles);
        tile->setGeometry(16 + 252 * i, 12, 240, 52);
        tile->SetCaption(QString::fromUtf8(kTiles[i].caption));
        tile->SetAccentColor(kTiles[i].accent);
        connect(tile, &TKvnTile::clicked, this, [this, i] { TileClick(i); });
        tiles[static_cast<size_t>(i)] = tile;
    }
    return pnlTiles;
}

QWidget* TfrmClient::BuildPages() {
    pcMain = new QTabWidget(this);
    pcMain->setDocumentMode(true);
    auto addPage = [this](const char* caption) {
        auto* page = new QWidget(pcMain);
        SetBackground(page, Qt::white);
        pcMain->addTab(page, QString::fromUtf8(caption));
        return page;
    };
    tsConn = addPage("Verbindungen");
    tsDial = addPage("Kunden / Dial In");
    tsAccount = addPage("Konto");
    tsServer = addPage("Server");
    // Hidden until an administrator logs in: the accounts view gives it its caption.
    pcMain->setTabText(pcMain->indexOf(tsServer), QString());

    lblConnInfo = PlainLabel(QString(), tsConn);
    lblConnInfo->setGeometry(14, 10, 900, 18);
    lblDialHelp = new QLabel(
        QString::fromUtf8("Neue Kunden: in der App „Kunde im Backend registrieren (koppeln)“ drücken. "
                          "Hier den Prüfcode vergleichen und freigeben."),
        tsDial);
    lblDialHelp->setGeometry(14, 10, 1000, 18);
    QPalette muted = lblDialHelp->palette();
    muted.setColor(QPalette::WindowText, colors::kMutedText);
    lblDialHelp->setPalette(muted);
    return pcMain;
}

QWidget* TfrmClient::BuildFooter() {
    pnlFooter = new QWidget(this);
    pnlFooter->setFixedHeight(24);
    SetBackground(pnlFooter, QColor(0xEC, 0xEE, 0xF1));
    auto* layout = new QHBoxLayout(pnlFooter);
    layout->setContentsMargins(0, 0, 18, 0);
    lblFooter = PlainLabel(QString::fromUtf8(kAppTitle), pnlFooter);
    lblFooter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette pal = lblFooter->palette();
    pal.setColor(QPalette::WindowText, colors::kMutedText);
    lblFooter->setPalette(pal);
    layout->addWidget(lblFooter);
    return pnlFooter;
}

void TfrmClient::StyleLogPanel() {
    memLog->setReadOnly(true);
    memLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    memLog->setFrameShape(QFrame::NoFrame);
    memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memLog->setMinimumHeight(40);
    QFont font = QFontDatabase::families().contains(QStringLiteral("Consolas"))
                     ? QFont(QStringLiteral("Consolas"))
                     : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(9);
    memLog->setFont(font);
    QPalette pal = memLog->palette();
    pal.setColor(QPalette::Base, QColor(0x1F, 0x23, 0x29));
    pal.setColor(QPalette::Text, QColor(0xC9, 0xD1, 0xD9));
    memLog->setPalette(pal);
}

QWidget* TfrmClient::Page(TPage page) const {
    switch (page) {
        case TPage::Connections:
            return tsConn;
        case TPage::Customers:
            return tsDial;
        case TPage::Account:
            return tsAccount;
        case TPage::Server:
            return tsServer;
    }
    return tsConn;
}

// A page without a caption is hidden: the tab bar leaves it out.
bool TfrmClient::PageShown(TPage page) const {
    const int index = pcMain->indexOf(Page(page));
    return pcMain->isTabVisible(index) && !pcMain->tabText(index).isEmpty();
}

bool TfrmClient::ShowPage(TPage page) {
    if (!PageShown(page)) return false;
    pcMain->setCurrentWidget(Page(page));
    tabBar->SyncTabs();
    return true;
}

// Only a changed text is set, so that a tick that changes nothing repaints nothing.
void TfrmClient::SetFooterText(const QString& text) {
    if (lblFooter->text() != text) lblFooter->setText(text);
}

bool TfrmClient::LoggedIn() const {
    return tmrRefresh && tmrRefresh->isActive();
}

void TfrmClient::BeginModal() {
    if (++modalDepth_ == 1) setEnabled(false);
}

void TfrmClient::EndModal() {
    if (modalDepth_ == 0) return;
    if (--modalDepth_ == 0) setEnabled(true);
}

void TfrmClient::ShowProgressBanner(const QString& text, int percent) {
    if (!banner_) {
        banner_ = new TProgressBanner(centralWidget());
        static_cast<QVBoxLayout*>(centralWidget()->layout())->insertWidget(1, banner_);
    }
    banner_->SetProgress(text, percent);
    banner_->show();
}

void TfrmClient::HideProgressBanner() {
    if (banner_) banner_->hide();
}

void TfrmClient::edtSearchChange() {
    filterText_ = edtSearch->text().trimmed().toLower();
    if (LoggedIn()) RebuildViews();
}

void TfrmClient::AddOpenedCustomer(const QString& name) {
    if (!openedCustomers_.contains(name)) openedCustomers_.append(name);
}

void TfrmClient::btnShowAllClick() {
    edtSearch->clear();
    if (edtSearch->isEnabled() && edtSearch->isVisible()) edtSearch->setFocus();
}

void TfrmClient::TileClick(int index) {
    if (index == 2) {
        if (pcMain->isTabVisible(pcMain->indexOf(tsAccount))) pcMain->setCurrentWidget(tsAccount);
        tabBar->SyncTabs();
        return;
    }
    const int value = kTileFilter[index];
    tileFilter_ = tileFilter_ == value ? kFilterNone : value;
    for (int i : {0, 1, 3}) tiles[static_cast<size_t>(i)]->SetSelected(tileFilter_ == kTileFilter[i]);
    pcMain->setCurrentWidget(tsDial);
    if (LoggedIn()) DialView->RefreshCustomers();
    tabBar->SyncTabs();
}

void TfrmClient::UserLabelClick() {
    if (LoggedIn() && pcMain->isTabVisible(pcMain->indexOf(tsAccount))) {
        pcMain->setCurrentWidget(tsAccount);
        tabBar->SyncTabs();
    }
}

}  // namespace kvn
