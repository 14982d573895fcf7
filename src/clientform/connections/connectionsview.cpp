#include "clientform/connections/connectionsview.h"

#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "clientform/connections/browserlaunch.h"
#include "clientform/connections/portpin.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/dialogs.h"
#include "kvnui/kvnbutton.h"
#include "kvnui/kvngrid.h"
#include "kvnui/qtext.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

// The key that finds a row again after a rebuild.
std::string RowKey(const TTargetInfo& t) {
    // Tunnel 12 with local port 50001 gives "12:50001", which stays the same when sorting or
    // filtering moves the row.
    return std::to_string(t.tid) + ":" + std::to_string(t.lport);
}

}  // namespace

// The client, window, context and settings are kept as references and must outlive the view.
TConnectionsView::TConnectionsView(TTechClient& client, TWindowServices& window, TViewContext& context,
                                   const TLocalSettings& settings, QWidget* page)
    : QWidget(page), client_(client), window_(window), context_(context), settings_(settings) {
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(this);

    pnlButtons = new QWidget(this);
    pnlButtons->setFixedHeight(46);
    btnOpen = new TKvnButton(pnlButtons, QStringLiteral("Im Browser öffnen"), TKvnButton::Primary, 0xE774);
    btnLocal = new TKvnButton(pnlButtons, QStringLiteral("Lokalen Link öffnen"), TKvnButton::Normal, 0xE71B);
    btnDisconnect =
        new TKvnButton(pnlButtons, QStringLiteral("Verbindung trennen"), TKvnButton::Normal, 0xE711);
    // Nothing is selected yet; UpdateConnectionButtons enables them once a row allows it.
    for (TKvnButton* button : {btnOpen, btnLocal, btnDisconnect}) button->setEnabled(false);
    LayoutButtonRow({btnOpen, btnLocal, btnDisconnect}, 12, 8, 8);
    connect(btnOpen, &TKvnButton::clicked, this, &TConnectionsView::btnOpenClick);
    connect(btnLocal, &TKvnButton::clicked, this, &TConnectionsView::btnLocalClick);
    connect(btnDisconnect, &TKvnButton::clicked, this, &TConnectionsView::btnDisconnectClick);

    grid = new TKvnGrid(this);
    // Titles and widths must follow the order of TConnectionColumn, because the rows are filled by
    // those constants. The flags are true for the three numeric columns Offen, Empfangen and
    // Gesendet.
    grid->SetColumns({"Kunde", "Art", "Verbunden von", "Ziel", "Adresse beim Kunden", "Lokaler Link", "Proxy",
                      "Offen", "Empfangen", "Gesendet", "Seit", "PBX-Version", "App", "Aktionen"},
                     {200, 130, 125, 110, 190, 170, 125, 60, 100, 90, 80, 190, 180, 90},
                     {false, false, false, false, false, false, false, true, true, true});
    grid->SetActions(ccActions, {0xE70B}, {"✎"}, {T("Zugangsdaten …")}, -1);
    grid->SetEmptyText("Kein Kunde verbunden.");
    connect(grid, &TKvnGrid::OnSelectionChange, this, &TConnectionsView::UpdateConnectionButtons);
    connect(grid, &TKvnGrid::OnToggle, this, &TConnectionsView::GridToggle);
    connect(grid, &TKvnGrid::doubleClicked, this, &TConnectionsView::GridDoubleClick);
    connect(grid, &TKvnGrid::OnAction, this, &TConnectionsView::GridAction);
    // The order is worked out while building the rows, so a new sort column needs a rebuild;
    // without a login it is left out.
    connect(grid, &TKvnGrid::OnSortChange, this, [this] {
        if (window_.LoggedIn()) RefreshConnections();
    });
    connect(grid, &TKvnGrid::RowMenu, this, &TConnectionsView::GridRowMenu);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlButtons);
    layout->addWidget(grid, 1);
}

void TConnectionsView::RefreshConnections() {
    Rebuild(context_.states.Take(client_));
}

int TConnectionsView::Rebuild(TViewStatePtr state) {
    TConnectionOptions options;
    options.filter = StdStr(context_.filterText);
    for (const QString& name : context_.expandedCustomers) options.expanded.insert(SortKey(StdStr(name)));
    options.newestAppVersion = context_.newestAppVersion;
    options.sort = {grid->SortColumn(), grid->SortDescending()};
    options.today = LocalToday();
    // The same copy of the state seen the same way shows the same rows.
    if (state == state_ && options == options_) return connectedCount_;
    // Most new states change a few counters: those rows change in place.
    if (TChangedRows changed;
        options == options_ && ChangedConnectionRows(*state_, *state, options_, targets_, grid->Rows(),
                                                     appInfos_, byteTexts_, changed)) {
        state_ = std::move(state);
        ShowChangedRows(*grid, std::move(changed));
        UpdateConnectionButtons();
        return connectedCount_;
    }
    options_ = std::move(options);

    std::string selKey, selName;
    if (TTargetInfo selected; GetSelectedTarget(selected)) {
        selKey = RowKey(selected);
        selName = selected.customer;
    }
    TConnectionList list = BuildConnectionList(*state, options_, appInfos_, byteTexts_);
    connectedCount_ = list.connectedCount;
    state_ = std::move(state);
    targets_ = std::move(list.targets);
    ShowRows(*grid, std::move(list.rows), -1);

    int reselect = -1;
    for (int i = 0; i < VisibleCount() && reselect < 0 && !selKey.empty(); ++i)
        if (RowKey(VisibleTarget(i)) == selKey) reselect = i;
    for (int i = 0; i < VisibleCount() && reselect < 0 && !selName.empty(); ++i)
        if (grid->RowKind(i) != rkChild && VisibleTarget(i).customer == selName) reselect = i;
    if (reselect >= 0) grid->SelectIndex(reselect);
    UpdateConnectionButtons();
    return connectedCount_;
}

TGridRows TConnectionsView::ShownRows() {
    return BuildConnectionList(*state_, options_, appInfos_, byteTexts_).rows;
}

// Copies the target, so the caller may keep it across a rebuild. Without a valid selection it
// returns false and leaves the argument unchanged.
bool TConnectionsView::GetSelectedTarget(TTargetInfo& target) const {
    const int index = grid->SelectedIndex();
    if (index < 0 || index >= VisibleCount()) return false;
    target = VisibleTarget(index);
    return true;
}

// A proxy port alone is enough for the browser button, since btnOpenClick then does not use the
// local link. Disconnecting concerns the tunnel and needs no target list.
void TConnectionsView::UpdateConnectionButtons() {
    TTargetInfo target;
    const bool selected = GetSelectedTarget(target);
    // A target without a local port (its pinned one is taken) has no local link to open.
    btnOpen->setEnabled(selected && target.has && (target.lport != 0 || target.pport != 0));
    btnLocal->setEnabled(selected && target.has && target.lport != 0);
    btnDisconnect->setEnabled(selected);
}

bool TConnectionsView::SelectCustomer(const std::string& name) {
    const std::string key = SortKey(name);
    for (int i = 0; i < VisibleCount(); ++i) {
        // Child rows are passed over, so the selection lands on the row with the customer's
        // columns.
        if (grid->RowKind(i) == rkChild || SortKey(VisibleTarget(i).customer) != key) continue;
        grid->SelectIndex(i);
        UpdateConnectionButtons();
        return true;
    }
    return false;
}

// Also records the customer as opened in the shared context, before the caller tries to open
// anything.
bool TConnectionsView::TakeOpenableTarget(TTargetInfo& target) {
    if (!GetSelectedTarget(target) || !target.has) return false;
    context_.AddOpenedCustomer(QStr(target.customer));
    return true;
}

void TConnectionsView::btnOpenClick() {
    TTargetInfo target;
    if (!TakeOpenableTarget(target)) return;
    // The browser is started for targets with a proxy port; the others go to the default handler.
    // An empty result of FindBrowser is dealt with in OpenInBrowser.
    if (target.pport != 0)
        OpenInBrowser(target, FindBrowser(settings_.Values.BrowserPath));
    else
        OpenLocalLink(target);
}

void TConnectionsView::btnLocalClick() {
    TTargetInfo target;
    if (TakeOpenableTarget(target)) OpenLocalLink(target);
}

void TConnectionsView::btnDisconnectClick() {
    TTargetInfo target;
    if (!GetSelectedTarget(target)) return;
    // The question depends on the mode because a "dialin" tunnel does not come back by itself
    // after it is cut.
    const std::string question =
        target.mode == "dialin"
            ? T("Verbindung von \"%s\" trennen? Die per Anruf aktivierte Fernwartung endet damit. "
                "Für eine neue Verbindung ist ein neuer Anruf nötig.")
            : T("Verbindung von \"%s\" trennen? Bei Dauerverbindung baut der Kunde sie nach "
                "wenigen Sekunden von selbst wieder auf.");
    // The tid comes from the copy made above, so it still names the tunnel asked about if the grid
    // is rebuilt while the dialog is open. Other targets in the same tunnel lose their connection
    // too.
    if (MessageDlgT("Verbindung trennen", FillText(question, {target.customer}), TMsgDlgType::Confirmation,
                    mbYes | mbNo) == mrYes)
        client_.DisconnectTunnel(target.tid);
}

void TConnectionsView::PinPortClick() {
    TTargetInfo target;
    if (!window_.LoggedIn() || !GetSelectedTarget(target) || !target.has) return;
    PinTargetPort(this, client_, settings_.IniPath, settings_.Values.ServerUrl, target);
    // Pinning can change the local port, which is shown in the link column and is part of the row
    // key.
    RefreshConnections();
}

// A target row's menu also pins its local port.
void TConnectionsView::GridRowMenu(QMenu* menu) {
    TTargetInfo target;
    // Returning here leaves the menu as the grid supplied it, without the port item.
    if (!GetSelectedTarget(target) || !target.has) return;
    connect(menu->addAction(TQ("Lokalen Port festlegen …")), &QAction::triggered, this,
            &TConnectionsView::PinPortClick);
}

void TConnectionsView::GridToggle() {
    const int index = grid->ToggledIndex();
    if (index < 0 || index >= VisibleCount()) return;
    const std::string name = VisibleTarget(index).customer;
    const std::string key = SortKey(name);
    // removeIf returns how many entries it removed; zero means the customer was collapsed and is
    // now added. Comparing by SortKey also finds an entry written in different letter case.
    if (!context_.expandedCustomers.removeIf(
            [&](const QString& entry) { return SortKey(StdStr(entry)) == key; }))
        context_.expandedCustomers.append(QStr(name));
    RefreshConnections();
}

void TConnectionsView::GridDoubleClick() {
    // The button's state stands in for the checks, so a double click does nothing where the button
    // is disabled.
    if (btnOpen->isEnabled()) btnOpenClick();
}

void TConnectionsView::GridAction() {
    // Uses the row whose icon was clicked, which need not be the selected one.
    const int index = grid->ClickedRow();
    if (index >= 0 && index < VisibleCount()) emit CredentialsRequested(QStr(VisibleTarget(index).customer));
}

}  // namespace kvn
