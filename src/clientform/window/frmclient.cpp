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
#include "clientform/accounts/clientpackagesaver.h"
#include "clientform/accounts/ownaccount.h"
#include "clientform/connections/connectionsview.h"
#include "clientform/credentials/credentialsarea.h"
#include "clientform/customers/customerlist.h"
#include "clientform/customers/customerlog.h"
#include "clientform/customers/customermaintenance.h"
#include "clientform/customers/customersview.h"
#include "clientform/login/loginflow.h"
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
#include "kvnui/kvnbutton.h"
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
constexpr int kTileFilter[4] = {cfConnected, cfWaiting, 0, cfOlderApp};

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
    credentials_ = std::make_unique<TCredentialsArea>(*client_, *this, local_);
    update_ = std::make_unique<TClientUpdate>(*client_, *this, local_);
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
    connView_ = new TConnectionsView(*client_, *this, viewContext_, local_, tsConn);
    dialView_ = new TCustomersView(*client_, *this, viewContext_, tsDial, *connView_);
    maintenance_ = new TCustomerMaintenance(*client_, *this, *dialView_);
    ownAccount_ = std::make_unique<TOwnAccount>(*client_, *this);
    // The same executable the self-update replaces (tests put another one in).
    clientPackages_ = std::make_unique<TClientPackageSaver>(
        *client_, *this, local_, [this] { return Update().Hooks.ExecutablePath(); });
    accountsView_ = new TAccountsView(*client_, *this, *ownAccount_, *clientPackages_, tsAccount);
    loginFlow_ = std::make_unique<TLoginFlow>(*client_, local_, this, *ownAccount_, [this] {
        accountsView_->MarkStale();
        Credentials().EnsureDeviceKey(local_.ServerKey);
    });
    serverView_ = new TServerView(*client_, local_, *this,
                                  {.policy = [this] { ownAccount_->PolicyDialog(); },
                                   .serverAddress = [this] { serverSettings_->ServerAddressDialog(); },
                                   .backupExport = [this] { backup_->BackupExportDialog(); },
                                   .backupImport = [this] { backup_->BackupImportDialog(); },
                                   .proxy = [this] { proxy_->ProxyDialog(); },
                                   .proxyStatus = [this] { proxy_->ProxyStatusDialog(); },
                                   .displayName = [this] { serverSettings_->DisplayNameDialog(); },
                                   .customerLogRetention = [this] { customerLog_->CustomerLogRetention(); },
                                   .ownLanguage = [this] { serverSettings_->OwnLanguageDialog(); },
                                   .serverLanguage = [this] { serverSettings_->ServerLanguageDialog(); },
                                   .zkApprovals = [this] { credentials_->ZkApprovalsDialog(); },
                                   .zkRecover = [this] { credentials_->ZkRecoverPc(); }},
                                  tsServer);
    serverSettings_ = std::make_unique<TServerSettings>(
        *client_, *this, local_, *serverView_,
        [this](const QString& reason) { return ConfirmOpenDialIns(reason); });
    proxy_ = std::make_unique<TProxySettings>(*client_, *this);
    backup_ = std::make_unique<TServerBackup>(*client_, *this);
    customerLog_ = std::make_unique<TCustomerLog>(*client_, *this, *dialView_);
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
    NameControls();
}

// Each designed control carries its name, for tests and accessibility tools to find it.
void TfrmClient::NameControls() {
    const std::pair<QObject*, const char*> controls[] = {{pnlTop, "pnlTop"},
                                                         {imgLogo, "imgLogo"},
                                                         {lblTitle, "lblTitle"},
                                                         {lblVersion, "lblVersion"},
                                                         {edtSearch, "edtSearch"},
                                                         {btnShowAll, "btnShowAll"},
                                                         {lblDisplayName, "lblDisplayName"},
                                                         {lblUser, "lblUser"},
                                                         {lblRole, "lblRole"},
                                                         {btnLogout, "btnLogout"},
                                                         {pnlTiles, "pnlTiles"},
                                                         {tabBar, "tabBar"},
                                                         {pcMain, "pcMain"},
                                                         {tsConn, "tsConn"},
                                                         {tsDial, "tsDial"},
                                                         {tsAccount, "tsAccount"},
                                                         {tsServer, "tsServer"},
                                                         {splitter, "splitter"},
                                                         {memLog, "memLog"},
                                                         {pnlFooter, "pnlFooter"},
                                                         {lblFooter, "lblFooter"},
                                                         {tmrRefresh, "tmrRefresh"}};
    for (const auto& [control, name] : controls) control->setObjectName(QString::fromLatin1(name));
    for (size_t i = 0; i < tiles.size(); ++i) tiles[i]->setObjectName(QStringLiteral("tile%1").arg(i));
}

void TfrmClient::ConnectVaultActions() {
    connect(connView_, &TConnectionsView::CredentialsRequested, this,
            [this](const QString& customer) { Credentials().OpenCredentials(StdStr(customer)); });
    connect(dialView_, &TCustomersView::CustomerActionRequested, this,
            [this](int action, const TDialRow& row) {
                if (action == acCredentials) Credentials().OpenCredentials(row.Customer.name);
            });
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
    SetPageCaption(TPage::Server, QString());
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

// A page without a caption has no tab in the tab bar (SetPageCaption).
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
void TfrmClient::SetPageCaption(TPage page, const QString& caption) {
    QWidget* widget = Page(page);
    const int index = pcMain->indexOf(widget);
    if (pcMain->tabText(index) != caption) pcMain->setTabText(index, caption);
    if (caption.isEmpty() && pcMain->currentWidget() == widget) pcMain->setCurrentWidget(tsConn);
}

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
    viewContext_.filterText = edtSearch->text().trimmed().toLower();
    if (LoggedIn()) RebuildViews();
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
    int& filter = viewContext_.tileFilter;
    filter = filter == value ? cfNone : value;
    for (int i : {0, 1, 3}) tiles[static_cast<size_t>(i)]->SetSelected(filter == kTileFilter[i]);
    pcMain->setCurrentWidget(tsDial);
    if (LoggedIn()) dialView_->RefreshCustomers();
    tabBar->SyncTabs();
}

void TfrmClient::UserLabelClick() {
    if (LoggedIn() && pcMain->isTabVisible(pcMain->indexOf(tsAccount))) {
        pcMain->setCurrentWidget(tsAccount);
        tabBar->SyncTabs();
    }
}

}  // namespace kvn
