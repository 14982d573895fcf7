/*
 * Shows the connected targets in a grid and handles opening, disconnecting and expanding them. A
 * rebuild groups the targets by tunnel, filters the groups, sorts their first rows and then writes
 * out the visible rows with their colours and kinds. Alongside it fills visibleTargets_ with one
 * copied target per grid row, and the selection and click handlers look their row up there. Filter
 * text, expanded customers, newest app version and the connected count are shared through the
 * form, so the view reads and writes them there.
 */
#include "clientform/connectionsview.h"

#include <QLabel>
#include <QVBoxLayout>
#include <unordered_map>
#include <unordered_set>

#include "clientform/browserlaunch.h"
#include "clientform/frmclient.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/dialogs.h"
#include "kvnui/kvnbutton.h"
#include "kvnui/kvngrid.h"
#include "kvnui/qtext.h"
#include "techclient/formatting.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

// The order must match the titles and widths given to SetColumns; colCount is the number of cells
// in a row.
enum TColumn {
    colCustomer,
    colKind,
    colPeer,
    colTarget,
    colAddress,
    colLocalLink,
    colProxy,
    colOpen,
    colReceived,
    colSent,
    colSince,
    colPbx,
    colApp,
    colActions,
    colCount
};

// Red marks the kind cell of a tunnel that is not secure, brown the app cell of a customer with an
// older app.
const QColor kInsecureText{0xFF, 0x00, 0x00};
const QColor kOlderAppText{0xA8, 0x5A, 0x06};

// The key that finds a row again after a rebuild.
std::string RowKey(const TTargetInfo& t) {
    // Tunnel 12 with local port 50001 gives "12:50001"; the row number is left out because sorting
    // and filtering change it.
    return std::to_string(t.tid) + ":" + std::to_string(t.lport);
}

// One customer tunnel: positions first..last of the target list.
struct TGroup {
    // Both ends are inclusive: a tunnel with one target has first equal to last.
    size_t first = 0, last = 0;
    bool collapsed = false;
};

}  // namespace

// The form is kept as a reference and must outlive the view. Its label lblConnInfo has to exist
// before this constructor runs, because it is moved into the button row.
TConnectionsView::TConnectionsView(TfrmClient& form, QWidget* page) : QWidget(page), form_(form) {
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(this);

    pnlButtons = new QWidget(this);
    pnlButtons->setFixedHeight(46);
    btnOpen = new TKvnButton(pnlButtons, QStringLiteral("Im Browser öffnen"), TKvnButton::Primary, 0xE774);
    btnLocal = new TKvnButton(pnlButtons, QStringLiteral("Lokalen Link öffnen"), TKvnButton::Normal, 0xE71B);
    btnDisconnect = new TKvnButton(pnlButtons, QStringLiteral("Verbindung trennen"), TKvnButton::Normal, 0xE711);
    // There is no selection yet; UpdateConnectionButtons enables them later.
    for (TKvnButton* button : {btnOpen, btnLocal, btnDisconnect}) button->setEnabled(false);
    const int right = LayoutButtonRow({btnOpen, btnLocal, btnDisconnect}, 12, 8, 8) - 8;
    // The label becomes a child of pnlButtons, so its position counts from that panel and it is
    // destroyed along with it.
    form.lblConnInfo->setParent(pnlButtons);
    form.lblConnInfo->setGeometry(right + 10, 14, 900, 18);
    connect(btnOpen, &TKvnButton::clicked, this, &TConnectionsView::btnOpenClick);
    connect(btnLocal, &TKvnButton::clicked, this, &TConnectionsView::btnLocalClick);
    connect(btnDisconnect, &TKvnButton::clicked, this, &TConnectionsView::btnDisconnectClick);

    grid = new TKvnGrid(this);
    // Fourteen titles and widths, one per TColumn value before colCount. The flags are true for
    // the numeric columns Offen, Empfangen and Gesendet.
    grid->SetColumns({"Kunde", "Art", "Verbunden von", "Ziel", "Adresse beim Kunden", "Lokaler Link", "Proxy",
                      "Offen", "Empfangen", "Gesendet", "Seit", "PBX-Version", "App", "Aktionen"},
                     {200, 130, 125, 110, 190, 170, 125, 60, 100, 90, 80, 190, 180, 90},
                     {false, false, false, false, false, false, false, true, true, true});
    // The pencil in the last column leads to GridAction; the masks set in Rebuild decide which
    // rows offer it.
    grid->SetActions(colActions, {0xE70B}, {"✎"}, {T("Zugangsdaten …")}, -1);
    grid->SetEmptyText("Kein Kunde verbunden.");
    connect(grid, &TKvnGrid::OnSelectionChange, this, &TConnectionsView::UpdateConnectionButtons);
    connect(grid, &TKvnGrid::OnToggle, this, &TConnectionsView::GridToggle);
    connect(grid, &TKvnGrid::doubleClicked, this, &TConnectionsView::GridDoubleClick);
    connect(grid, &TKvnGrid::OnAction, this, &TConnectionsView::GridAction);
    // Sorting happens while the rows are built, so a change of column needs a rebuild, which is
    // left out when nobody is logged in.
    connect(grid, &TKvnGrid::OnSortChange, this, [this] {
        if (form_.LoggedIn()) RefreshConnections();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlButtons);
    layout->addWidget(grid, 1);
}

void TConnectionsView::RefreshConnections() {
    Rebuild(TakeViewState(*form_.Client));
}

// The state is needed only during the call, because the rows and visibleTargets_ receive copies.
// Rows are built anew on each call, even if nothing has changed.
void TConnectionsView::Rebuild(const TViewState& state) {
    const TTargetInfoArray& all = state.targets;
    std::vector<TGroup> groups;
    for (size_t i = 0; i < all.size(); ++i) {
        // Starts a group where the tid differs from the one before, so the targets of a tunnel
        // must be adjacent: tids 7, 7, 9 give 0..1 and 2..2. The test for i == 0 comes first to
        // avoid reading before the start.
        if (i == 0 || all[i].tid != all[i - 1].tid)
            groups.push_back({i, i, false});
        else
            groups.back().last = i;
    }
    // Counted before the filter, so a search does not lower the number of connected customers.
    form_.ConnectedCount = static_cast<int>(groups.size());

    std::string selKey, selName;
    // Has to happen before visibleTargets_ is cleared below, since the selected row number refers
    // to the old list.
    if (TTargetInfo selected; GetSelectedTarget(selected)) {
        selKey = RowKey(selected);
        selName = selected.customer;
    }

    // A tunnel belongs to one customer, so filtering whole groups keeps the target order.
    const std::string filter = StdStr(form_.FilterText());
    // The form keeps the names as displayed; converting them to sort keys makes the lookup
    // independent of how they were written.
    std::unordered_set<std::string> expanded;
    for (const QString& name : form_.ExpandedCustomers) expanded.insert(SortKey(StdStr(name)));
    std::unordered_map<std::string, const TTechCustomer*> customers;
    // The pointers refer into state.customers, which outlives the map. With two equal keys the
    // first customer is kept.
    for (const TTechCustomer& c : state.customers) customers.emplace(SortKey(c.name), &c);
    // Besides filtering, this pass sets collapsed, which the first rows and the row loop depend
    // on.
    std::erase_if(groups, [&](TGroup& g) {
        const std::string name = SortKey(all[g.first].customer);
        // Needs more than one target, so a single-target tunnel is never shown as collapsed.
        g.collapsed = g.last > g.first && !expanded.contains(name);
        return !filter.empty() && name.find(filter) == std::string::npos;
    });

    // The first row of every group, in target order; the grid's sort state orders the groups.
    const int64_t today = LocalToday();
    const std::string& newest = form_.NewestAppVersion;
    TKvnMatrix firstRows;
    firstRows.reserve(groups.size());
    // Runs parallel to groups and firstRows, so one index from the sort order fits all three.
    std::vector<bool> olderApp;
    for (const TGroup& g : groups) {
        const TTargetInfo& t = all[g.first];
        std::string app = t.appver;
        // If the customer is not in the state's list, the plain version reported by the tunnel
        // stays.
        if (auto found = customers.find(SortKey(t.customer)); found != customers.end())
            app = AppVersionText(t.appver, appInfos_.Get(found->second->appinfo));
        std::string target = t.has ? t.tname : "(wartet auf Zielliste)";
        // Adds the number of hidden targets: positions 2 to 4 collapsed give "(+2)".
        if (g.collapsed) target += "  (+" + std::to_string(g.last - g.first) + ")";
        // All cells exist from the start, and those not filled here stay empty.
        TKvnStrings row(colCount);
        row[colCustomer] = t.customer;
        row[colKind] = t.secure ? TunnelModeText(t.mode) : "UNGESICHERT";
        row[colPeer] = t.peer;
        row[colTarget] = std::move(target);
        // A since of 0 means there is no time to show, so the cell stays empty.
        row[colSince] = t.since != 0 ? SinceText(t.since, today) : std::string();
        row[colPbx] = t.pbx;
        row[colApp] = std::move(app);
        firstRows.push_back(std::move(row));
        olderApp.push_back(IsOlderApp(t.appver, newest));
    }
    TKvnInts order;
    // Only first rows are sorted, so a tunnel's further targets move along with its first one.
    grid->SortOrder(order, firstRows);

    // Administrators may always edit credentials, others need a credRight above 0.
    const bool mayEditCredentials = state.isAdmin || state.credRight > 0;
    TKvnMatrix rows;
    TKvnColors colors;
    TKvnInts dots, kinds, actions;
    // From here until the loop ends the list does not match the grid, so nothing in between may
    // look up a row.
    visibleTargets_.clear();
    for (int32_t index : order) {
        const TGroup& g = groups[static_cast<size_t>(index)];
        // A collapsed group ends at its first target, so the loop below writes exactly one row for
        // it.
        const size_t last = g.collapsed ? g.first : g.last;
        for (size_t i = g.first; i <= last; ++i) {
            const TTargetInfo& t = all[i];
            const bool first = i == g.first;
            // The first row brings the customer's columns along; further rows start blank and get
            // just the target name with a branch sign.
            TKvnStrings row = first ? firstRows[static_cast<size_t>(index)] : TKvnStrings(colCount);
            if (!first) row[colTarget] = "└  " + t.tname;
            // Addresses, ports and counters are filled for first and further rows alike, once the
            // customer's target list is there.
            if (t.has) {
                row[colAddress] = t.addr;
                row[colLocalLink] = LocalLinkUrl(t.rport, t.lport);
                if (t.pport != 0) row[colProxy] = "127.0.0.1:" + std::to_string(t.pport);
                row[colOpen] = std::to_string(t.open);
                row[colReceived] = FormatBytes(t.bin);
                row[colSent] = FormatBytes(t.bout);
            }
            rows.push_back(std::move(row));
            std::vector<QColor> rowColors;
            // The colours belong to the tunnel, so they are set on its first row; rows without any
            // get an empty vector.
            if (first && (!t.secure || olderApp[static_cast<size_t>(index)])) {
                rowColors.resize(colCount);
                if (!t.secure) rowColors[colKind] = kInsecureText;
                if (olderApp[static_cast<size_t>(index)]) rowColors[colApp] = kOlderAppText;
            }
            colors.push_back(std::move(rowColors));
            dots.push_back(first ? 0 : -1);
            // The tests build on each other: further targets first, then tunnels with one target,
            // and the collapsed flag decides only for the rest.
            kinds.push_back(!first ? rkChild : g.first == g.last ? rkPlain : g.collapsed ? rkCollapsed : rkExpanded);
            actions.push_back(first && mayEditCredentials ? 1 : 0);
            // Pushed in step with the rows, which keeps the grid's row number usable as an index.
            visibleTargets_.push_back(t);
        }
    }

    // The kinds and masks hold one entry per row just passed in, so all three calls belong
    // together. The kinds must be set before the reselection below, which asks the grid for them.
    grid->SetRows(std::move(rows), std::move(colors), std::move(dots));
    grid->SetRowKinds(std::move(kinds));
    grid->SetActionMasks(std::move(actions));

    // Tries the same target first and then the first row of the same customer. A selected child
    // whose group has just been collapsed thus hands the selection to the group's row; if the
    // customer is filtered out, both searches fail and reselect stays -1.
    int reselect = -1;
    for (size_t i = 0; i < visibleTargets_.size() && reselect < 0 && !selKey.empty(); ++i)
        if (RowKey(visibleTargets_[i]) == selKey) reselect = static_cast<int>(i);
    for (size_t i = 0; i < visibleTargets_.size() && reselect < 0 && !selName.empty(); ++i)
        if (grid->RowKind(static_cast<int>(i)) != rkChild && visibleTargets_[i].customer == selName)
            reselect = static_cast<int>(i);
    if (reselect >= 0) grid->SelectIndex(reselect);
    // Called even without a reselection, so the buttons do not keep the state of a row that is
    // gone.
    UpdateConnectionButtons();
}

// Hands out a copy that stays valid after a rebuild. On false the argument is left as it was.
bool TConnectionsView::GetSelectedTarget(TTargetInfo& target) const {
    const int index = grid->SelectedIndex();
    if (index < 0 || index >= static_cast<int>(visibleTargets_.size())) return false;
    target = visibleTargets_[static_cast<size_t>(index)];
    return true;
}

// Opening needs the target list, while disconnecting ends the whole tunnel and works without it.
void TConnectionsView::UpdateConnectionButtons() {
    TTargetInfo target;
    const bool selected = GetSelectedTarget(target);
    btnOpen->setEnabled(selected && target.has);
    btnLocal->setEnabled(selected && target.has);
    btnDisconnect->setEnabled(selected);
}

bool TConnectionsView::SelectCustomer(const std::string& name) {
    const std::string key = SortKey(name);
    for (size_t i = 0; i < visibleTargets_.size(); ++i) {
        // Further targets are skipped so that the customer's first row is chosen; both names go
        // through SortKey, so letter case does not matter.
        if (grid->RowKind(static_cast<int>(i)) == rkChild || SortKey(visibleTargets_[i].customer) != key) continue;
        grid->SelectIndex(static_cast<int>(i));
        UpdateConnectionButtons();
        return true;
    }
    return false;
}

// On success the customer is also added to the form's opened customers, before anything has
// actually been started.
bool TConnectionsView::TakeOpenableTarget(TTargetInfo& target) {
    if (!GetSelectedTarget(target) || !target.has) return false;
    form_.AddOpenedCustomer(QStr(target.customer));
    return true;
}

void TConnectionsView::btnOpenClick() {
    TTargetInfo target;
    if (!TakeOpenableTarget(target)) return;
    // A proxy port selects the browser from the settings; without one the local link goes to the
    // default handler.
    if (target.pport != 0)
        OpenInBrowser(target, form_.Settings().BrowserPath);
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
    // Cutting a "dialin" tunnel is final until the next call, so the user is warned differently
    // than for a tunnel that is set up again by itself.
    const std::string question =
        target.mode == "dialin"
            ? T("Verbindung von \"%s\" trennen? Die per Anruf aktivierte Fernwartung endet damit. "
                "Für eine neue Verbindung ist ein neuer Anruf nötig.")
            : T("Verbindung von \"%s\" trennen? Bei Dauerverbindung baut der Kunde sie nach "
                "wenigen Sekunden von selbst wieder auf.");
    // The target was copied before the dialog opened, so the answer applies to the tunnel named in
    // the question even if the rows change meanwhile. The tid covers all targets of that tunnel.
    if (MessageDlgT("Verbindung trennen", FillText(question, {target.customer}), TMsgDlgType::Confirmation,
                    mbYes | mbNo) == mrYes)
        form_.Client->DisconnectTunnel(target.tid);
}

void TConnectionsView::GridToggle() {
    const int index = grid->ToggledIndex();
    if (index < 0 || index >= static_cast<int>(visibleTargets_.size())) return;
    // Refers into visibleTargets_, which RefreshConnections clears, so the name must not be used
    // after that call.
    const std::string& name = visibleTargets_[static_cast<size_t>(index)].customer;
    const std::string key = SortKey(name);
    // A result of 0 means no entry was removed: the customer was collapsed and is added as
    // expanded. Otherwise removing the entry collapses it.
    if (!form_.ExpandedCustomers.removeIf([&](const QString& entry) { return SortKey(StdStr(entry)) == key; }))
        form_.ExpandedCustomers.append(QStr(name));
    RefreshConnections();
}

void TConnectionsView::GridDoubleClick() {
    // Relies on the button's state, so a double click on a target that cannot be opened yet has no
    // effect.
    if (btnOpen->isEnabled()) btnOpenClick();
}

void TConnectionsView::GridAction() {
    // The icon can be clicked on a row that is not selected, so the clicked row decides whose
    // credentials are requested.
    const int index = grid->ClickedRow();
    if (index >= 0 && index < static_cast<int>(visibleTargets_.size()))
        emit CredentialsRequested(QStr(visibleTargets_[static_cast<size_t>(index)].customer));
}

}  // namespace kvn
