/*
 * Builds the main window, switches its pages and passes user input on to the areas. The
 * constructor stacks the frame in one column, then hands the empty pages to the areas, which fill
 * them and call back through the window's services for captions, log lines, the banner and modal
 * state. Search text and tile clicks are written to the shared view context, from which the lists
 * are refreshed while logged in. The refresh timer doubles as the login state, so starting or
 * stopping it decides what these handlers do.
 */
#include "clientform/window/frmclient.h"

#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "clientform/customers/customerlist.h"
#include "clientform/customers/customersview.h"
#include "clientform/server/serversettings.h"
#include "clientform/shared/datafolder.h"
#include "clientform/shared/savefiledialog.h"
#include "clientform/window/clientareas.h"
#include "clientform/window/footerbar.h"
#include "clientform/window/logpanel.h"
#include "clientform/window/progressbanner.h"
#include "clientform/window/windowheader.h"
#include "kvnui/eventguard.h"
#include "kvnui/focuschain.h"
#include "kvnui/kvnstyle.h"
#include "kvnui/kvntabbar.h"
#include "kvnui/qtext.h"
#include "kvnui/translatecomponents.h"
#include "kvnupdate/versions.h"
#include "techclient/formatting.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

// Auto-fill is needed because a child widget otherwise lets its parent's background show through,
// and the palette colour would have no effect.
void SetBackground(QWidget* w, const QColor& color) {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
}

}  // namespace

TfrmClient::TfrmClient(const std::string& programDir, TStart start)
    : loginOnShow_(start == TStart::LoginOnShow) {
    // Settings and language come first: nothing may be translated before the table is loaded.
    local_.IniPath = ResolveIniPath(programDir);
    TServerSettings::LoadLanguageSettings(local_);

    // No application display name: the window system would append it to every dialog's caption.
    setWindowTitle(QString::fromUtf8(kAppTitle));
    resize(1420, 720);
    setMinimumSize(720, 360);
    setWindowState(Qt::WindowMaximized);
    // The first call to statusBar() creates the bar, so it has to be hidden explicitly or an empty
    // strip would stay at the bottom.
    statusBar()->setToolTip(QString::fromLatin1(ClientVersionMarker()));
    statusBar()->hide();
    client_ = std::make_unique<TTechClient>(local_.Values.FirstPort);
    // AskSavePath calls this function without checking it, and an empty std::function throws, so
    // whoever replaces it must put a callable one in its place.
    SavePathAsker = [this](const QString& caption, const QString& filter, const QString& proposed) {
        return SaveFileDialog(this, caption, filter, proposed);
    };

    auto* central = new QWidget(this);
    SetBackground(central, colors::kBarBackground);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new TWindowHeader(central);
    connect(header_, &TWindowHeader::SearchChanged, this, &TfrmClient::SearchChange);
    connect(header_, &TWindowHeader::LogoutClicked, this, &TfrmClient::Logout);
    connect(header_, &TWindowHeader::UserClicked, this, [this] {
        if (LoggedIn()) ShowPage(TPage::Account);
    });
    layout->addWidget(header_);
    tiles_ = new TTileBar(central);
    connect(tiles_, &TTileBar::TileClicked, this, &TfrmClient::TileClick);
    layout->addWidget(tiles_);
    tabBar_ = new TKvnTabBar(central);
    tabBar_->setObjectName(QStringLiteral("tabBar"));
    layout->addWidget(tabBar_);

    auto* splitter = new QSplitter(Qt::Vertical, central);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setHandleWidth(5);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(BuildPages());
    log_ = new TLogPanel(splitter);
    splitter->addWidget(log_);
    // Extra height goes to the pages when the window grows, while the log panel keeps its own;
    // neither part can be dragged shut.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({1000, 148});
    layout->addWidget(splitter, 1);
    footer_ = new TFooterBar(central);
    layout->addWidget(footer_);
    setCentralWidget(central);
    // The areas receive this window as their services, and those methods use the log panel, footer
    // and pages without null checks, so all of these must exist by now.
    areas_ = std::make_unique<TClientAreas>(*client_, *this, local_,
                                            TAreaPages{Page(TPage::Connections), Page(TPage::Customers),
                                                       Page(TPage::Account), Page(TPage::Server)});

    tabBar_->Attach(pcMain_, {0xE71B, 0xE716, 0xE77B, 0xE713});
    // The areas' controls were made after the log panel: Tab goes through the page before it.
    ChainFocus({header_, tiles_, tabBar_, pcMain_, log_});
    TranslateComponents(this);
    header_->TranslatePlaceholder();
    footer_->SetText(TQ(kAppTitle));
    AddLogLines(AdoptTitledDataFolder());

    // The timer is only prepared here. It starts after a successful login, because a running timer
    // means logged in.
    tmrRefresh_ = new QTimer(this);
    tmrRefresh_->setObjectName(QStringLiteral("tmrRefresh"));
    tmrRefresh_->setInterval(500);
    connect(tmrRefresh_, &QTimer::timeout, this, &TfrmClient::tmrRefreshTimer);
    SetEscapeSink([this](const std::string& line) { AddLogLines({ClockTime() + "  " + line}); });
}

TfrmClient::~TfrmClient() {
    // The sink holds a pointer to this window. It is removed before the members are destroyed, so
    // that an exception reported later cannot reach a dead log panel.
    SetEscapeSink({});
}

QWidget* TfrmClient::BuildPages() {
    pcMain_ = new QTabWidget(this);
    pcMain_->setObjectName(QStringLiteral("pcMain"));
    pcMain_->setDocumentMode(true);
    // The rows must stand in the order of TPage and match the size of pages_: the loop stores row
    // i in pages_[i], and Page() looks it up by the enumerator's value.
    const std::pair<const char*, const char*> pages[] = {{"Verbindungen", "tsConn"},
                                                         {"Kunden / Dial In", "tsDial"},
                                                         {"Konto", "tsAccount"},
                                                         {"Server", "tsServer"}};
    for (size_t i = 0; i < pages_.size(); ++i) {
        auto* page = new QWidget(pcMain_);
        page->setObjectName(QString::fromLatin1(pages[i].second));
        SetBackground(page, Qt::white);
        pcMain_->addTab(page, QString::fromUtf8(pages[i].first));
        pages_[i] = page;
    }
    // Hidden until an administrator logs in: the accounts view gives it its caption.
    SetPageCaption(TPage::Server, QString());
    return pcMain_;
}

QWidget* TfrmClient::Page(TPage page) const {
    return pages_[static_cast<size_t>(page)];
}

// The null check covers calls made during construction, when the header and the areas already
// exist but the timer does not. The answer turns false as soon as the timer stops, even before the
// client has disconnected.
bool TfrmClient::LoggedIn() const {
    return tmrRefresh_ && tmrRefresh_->isActive();
}

// Calls may nest: the first disables the window, a second only raises the depth to 2, and the
// window is enabled again when EndModal has brought it from 2 over 1 to 0. Each call needs its
// EndModal, since refresh ticks and closing are held off while the depth is above 0.
void TfrmClient::BeginModal() {
    if (++modalDepth_ == 1) setEnabled(false);
}

void TfrmClient::EndModal() {
    // A surplus call is ignored. If the depth fell to -1, the next BeginModal would only reach 0
    // and leave the window enabled.
    if (modalDepth_ == 0) return;
    if (--modalDepth_ == 0) setEnabled(true);
}

void TfrmClient::ShowProgressBanner(const QString& text, int percent) {
    // Made on first use and then kept, hidden or shown. Index 1 of the column puts it directly
    // below the header; the cast relies on the constructor having given the central widget a
    // QVBoxLayout.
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

QString TfrmClient::AskSavePath(const QString& caption, const QString& filter, const QString& proposed) {
    return SavePathAsker(caption, filter, proposed);
}

void TfrmClient::AddLogLines(const std::vector<std::string>& lines) {
    log_->AddLines(lines);
}

// A page without a caption is hidden: the tab bar leaves it out.
bool TfrmClient::PageShown(TPage page) const {
    const int index = pcMain_->indexOf(Page(page));
    return pcMain_->isTabVisible(index) && !pcMain_->tabText(index).isEmpty();
}

bool TfrmClient::ShowPage(TPage page) {
    // A hidden page is refused and the current one stays, so callers can tell from the result
    // whether the switch took place.
    if (!PageShown(page)) return false;
    pcMain_->setCurrentWidget(Page(page));
    tabBar_->SyncTabs();
    return true;
}

// Only a changed text is set, so that a tick that changes nothing repaints nothing.
void TfrmClient::SetPageCaption(TPage page, const QString& caption) {
    QWidget* widget = Page(page);
    const int index = pcMain_->indexOf(widget);
    if (pcMain_->tabText(index) != caption) pcMain_->setTabText(index, caption);
    // If the page in front loses its caption, the window moves to the connections; otherwise the
    // user would stay on a page that has no tab.
    if (caption.isEmpty() && pcMain_->currentWidget() == widget)
        pcMain_->setCurrentWidget(Page(TPage::Connections));
}

void TfrmClient::SetFooterText(const QString& text) {
    footer_->SetText(text);
}

void TfrmClient::SearchChange() {
    // The lower-cased text is stored even while logged out; only the rebuild is skipped then.
    areas_->ViewContext().filterText = header_->SearchText().toLower();
    if (LoggedIn()) RebuildViews();
}

void TfrmClient::TileClick(int tile) {
    const int value = TTileBar::FilterOf(tile);
    if (value == 0) {
        ShowPage(TPage::Account);
        return;
    }
    // A reference into the shared view context, so the assignment below changes the filter for the
    // areas as well.
    int& filter = areas_->ViewContext().tileFilter;
    // A second click on the same tile clears the filter: with 2 active, clicking the tile of 2
    // gives cfNone, while clicking the tile of 3 switches straight to 3.
    filter = filter == value ? cfNone : value;
    tiles_->ShowFilter(filter);
    pcMain_->setCurrentWidget(Page(TPage::Customers));
    if (LoggedIn()) areas_->Customers().RefreshCustomers();
    tabBar_->SyncTabs();
}

// A server named "Nord" gives the title "Nord – KVN-Client". Logged out or without a name, the
// program's title is used, and the header receives an empty name that clears the old one.
void TfrmClient::UpdateTitle() {
    const std::string name = client_->LoggedIn() ? client_->GetServerName() : std::string();
    const QString title = name.empty() ? TQ(kAppTitle) : QStr(name) + TQ(" – KVN-Client");
    if (windowTitle() != title) setWindowTitle(title);
    header_->SetDisplayName(QStr(name));
}

}  // namespace kvn
