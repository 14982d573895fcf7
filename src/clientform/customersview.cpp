/*
 * Shows pairings and customers in one grid and carries out what the user does with the selected
 * row. Rebuild turns a state copy into the form's counts, filtered rows, display texts and sorted
 * grid data, and stores the displayed rows in visibleRows_. Later clicks look up their row there
 * by grid index, so that list and the grid must keep the same order. Approving, denying and
 * deleting send a request to the client and then trigger a refresh, which brings the new state
 * back through Rebuild. Other row actions leave as a signal.
 */
#include "clientform/customersview.h"

#include <QLabel>
#include <algorithm>
#include <QTabWidget>
#include <QVBoxLayout>

#include "clientform/connectionsview.h"
#include "clientform/customerdetail.h"
#include "clientform/frmclient.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/dialogs.h"
#include "kvnui/kvnbutton.h"
#include "kvnui/kvngrid.h"
#include "kvnui/kvntabbar.h"
#include "kvnui/qtext.h"
#include "kvnupdate/versions.h"
#include "platform/tick.h"
#include "techclient/jsonread.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

// The order must match the titles and widths given to SetColumns; colCount sizes each row of texts
// and colours.
enum TColumn {
    colCustomer,
    colState,
    colMode,
    colNumber,
    colPin,
    colConnection,
    colPbxType,
    colPbx,
    colApp,
    colUpdated,
    colActions,
    colCount
};

const QColor kWaitingText{0xA8, 0x5A, 0x06};
const QColor kPairedText{0x1C, 0x7A, 0x43};
const QColor kMutedText{0x70, 0x70, 0x70};

constexpr int kDotGreen = 0, kDotGrey = 1, kDotOrange = 2;

// The key that finds a row again after a rebuild.
std::string RowKey(const TDialRow& row) {
    // The prefix keeps the two kinds apart: the pairing with Tid 7 is "p7", while a customer's key
    // starts with "c". A pairing that becomes a customer therefore gets a new key and does not
    // keep its selection.
    return row.IsPair ? "p" + std::to_string(row.Tid) : "c" + SortKey(row.Customer.name);
}

int Bit(int index) {
    return 1 << index;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, as it would match at every
    // position.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Puts the pairing's data into the customer fields so that the grid code can read both kinds
// alike. Mode, cid and app version stay empty, so a pairing is never marked as an older app.
TDialRow PairRow(const TPairInfo& pair) {
    TDialRow row;
    row.IsPair = true;
    row.Tid = pair.tid;
    row.Code = pair.code;
    row.Replaces = pair.replaces;
    row.Customer.name = pair.customer;
    row.Customer.number = pair.number;
    row.Customer.peer = pair.peer;
    row.Customer.updated = DateTimeText(pair.since);
    return row;
}

// The pieces of composed texts, translated once per rebuild.
struct TPieces {
    std::string waiting = T("wartet auf Freigabe  ·  ");
    std::string replaces = T("  (ersetzt bestehende Kopplung)");
    std::string pin = T("%s   (noch %d s)");
    std::string noApp = T("ohne App (Devices)");
    std::string older = T("  ·  älter");
    std::string lastAddress = T("Letzte Adresse des Kunden: ");
    std::string unknownAddress = T("Letzte Adresse des Kunden: unbekannt");
    std::string viaProxy = T("über Proxy");
};

}  // namespace

TCustomersView::TCustomersView(TfrmClient& form, QWidget* page, TConnectionsView& connections)
    : QWidget(page), form_(form), connections_(connections) {
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(this);

    pnlDialButtons = new QWidget(this);
    pnlDialButtons->setFixedHeight(70);
    btnDialApprove = new TKvnButton(pnlDialButtons, QStringLiteral("Kopplung freigeben"), TKvnButton::Primary, 0xE8FB);
    btnDialDeny = new TKvnButton(pnlDialButtons, QStringLiteral("Ablehnen"), TKvnButton::Normal, 0xE711);
    btnDialApprove->setEnabled(false);
    btnDialDeny->setEnabled(false);
    LayoutButtonRow({btnDialApprove, btnDialDeny}, 12, 8, 8);
    // Moves the form's existing help label into this button bar, so the form must have created it
    // before this view.
    form.lblDialHelp->setParent(pnlDialButtons);
    form.lblDialHelp->setGeometry(14, 46, 1000, 18);
    connect(btnDialApprove, &TKvnButton::clicked, this, &TCustomersView::btnDialApproveClick);
    connect(btnDialDeny, &TKvnButton::clicked, this, &TCustomersView::btnDialDenyClick);

    grid = new TKvnGrid(this);
    grid->SetColumns({"Kunde", "Zustand", "Betriebsart", "Einwahlnummer", "Einmal-PIN", "Verbindung", "PBX-Typ",
                      "PBX-Version", "App", "Stand", "Aktionen"},
                     {220, 200, 150, 150, 160, 130, 90, 190, 190, 150, 180}, {});
    // Rebuild uses the ac constants as bit positions in the action masks, so icons, fallback
    // letters and hints have to stay in the order of those constants.
    grid->SetActions(colActions, {0xE70B, 0xE70F, 0xE895, 0xE81C, 0xE74D}, {"Z", "✎", "↻", "P", "✕"},
                     {T("Zugangsdaten …"),
                      T("App-Einstellungen ändern (Name, Ziele, Betriebsart, Backend-Adresse, Dial In) …"),
                      T("App aktualisieren …"), T("Protokoll: Verbindungen, Zugriffe und Änderungen dieses Kunden …"),
                      T("Kunde löschen")},
                     acDelete);
    grid->SetStretchLast(true);
    grid->SetEmptyText("Keine Kunden.");
    connect(grid, &TKvnGrid::OnSelectionChange, this, &TCustomersView::UpdateDialButtons);
    connect(grid, &TKvnGrid::doubleClicked, this, &TCustomersView::GridDoubleClick);
    connect(grid, &TKvnGrid::OnAction, this, &TCustomersView::GridAction);
    // Sorting happens inside Rebuild, so a new sort order needs a full rebuild before the rows
    // move.
    connect(grid, &TKvnGrid::OnSortChange, this, [this] {
        if (form_.LoggedIn()) RefreshCustomers();
    });

    pnlDetail = new TCustomerDetail(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlDialButtons);
    layout->addWidget(grid, 1);
    layout->addWidget(pnlDetail);
}

void TCustomersView::RefreshCustomers() {
    Rebuild(TakeViewState(*form_.Client));
}

void TCustomersView::Rebuild(const TViewState& state) {
    std::string newest;
    // The newest version has to be known before the count and the filter below can tell which apps
    // are older. Offered versions take part: with 2.0 installed and 2.1 offered, the customer
    // already counts as older.
    for (const TTechCustomer& c : state.customers)
        for (const std::string* version : {&c.appver, &c.applatest})
            if (!version->empty() && (newest.empty() || CompareVersions(*version, newest) > 0)) newest = *version;
    form_.NewestAppVersion = newest;
    form_.OlderAppCount = static_cast<int>(std::count_if(state.customers.begin(), state.customers.end(),
                                                         [&](const TTechCustomer& c) { return IsOlderApp(c.appver, newest); }));
    // The counts come from the unfiltered state, so the tiles keep their totals while a filter
    // hides rows.
    form_.WaitingPairings = static_cast<int>(state.pairs.size());
    form_.CustomerCount = static_cast<int>(state.customers.size());

    const int tile = form_.TileFilter();
    const std::string filter = StdStr(form_.FilterText());
    std::vector<TDialRow> all;
    std::vector<bool> updating;  // per row of all: an app update is on its way
    // Pairings appear without a tile filter or under the waiting one. The text filter is not
    // applied to them, so a search does not hide a waiting approval.
    if (tile == TfrmClient::kFilterNone || tile == TfrmClient::kFilterWaiting)
        for (const TPairInfo& pair : state.pairs) {
            all.push_back(PairRow(pair));
            updating.push_back(false);
        }
    const int64_t now = static_cast<int64_t>(TickMs());
    for (const TTechCustomer& c : state.customers) {
        // Every customer's note is watched, so a filter does not restart its ten minutes.
        const bool running = updateNotes_.IsAppUpdating(c.name, c.updnote, now);
        if (tile == TfrmClient::kFilterWaiting) continue;
        if (tile == TfrmClient::kFilterConnected && !c.connected) continue;
        if (tile == TfrmClient::kFilterOlderApp && !IsOlderApp(c.appver, newest)) continue;
        if (!filter.empty() && SortKey(c.name).find(filter) == std::string::npos) continue;
        TDialRow row;
        row.Connected = c.connected;
        row.Customer = c;
        all.push_back(std::move(row));
        // Every push to all needs one here too, because both are read with the same index after
        // sorting.
        updating.push_back(running);
    }

    std::string selKey;
    // The selection has to be read now, while visibleRows_ still matches the rows in the grid;
    // both are replaced further down.
    if (TDialRow selected; GetSelectedDialRow(selected)) selKey = RowKey(selected);

    const TPieces pieces;
    TKvnMatrix texts;
    texts.reserve(all.size());
    for (const TDialRow& r : all) {
        const TTechCustomer& c = r.Customer;
        // The reference lasts until the next Get, so each pass of the loop asks once and uses the
        // result only within that pass.
        const TAppInfo& info = appInfos_.Get(c.appinfo);
        TKvnStrings row(colCount);
        row[colCustomer] = c.name;
        if (r.IsPair) {
            row[colState] = pieces.waiting + FormatCheckCode(r.Code) + (r.Replaces ? pieces.replaces : "");
            row[colMode] = "–";
        } else {
            row[colState] = "gekoppelt";
            row[colMode] = CustomerModeText(c.mode);
            // A PIN appears only for customers in dial-in mode: otp "4711" with 90 seconds left
            // gives "4711   (noch 90 s)".
            row[colPin] = !c.otp.empty() && c.mode == "dialin"
                              ? FillText(pieces.pin, {c.otp, std::to_string(c.otpLeft)})
                              : "–";
            row[colConnection] = c.connected ? "verbunden" : "nicht verbunden";
        }
        row[colNumber] = c.number;
        // The product named by the app wins over the type derived from the version text. Pairings
        // and customers in devices mode use the derived type, even if an app info is present.
        row[colPbxType] = !r.IsPair && c.mode != "devices" && !info.product.empty() ? info.product : PbxTypeName(c.pbx);
        row[colPbx] = c.pbx;
        row[colApp] = c.mode == "devices" || r.Code.starts_with("SN:") ? pieces.noApp : AppVersionText(c.appver, info);
        if (IsOlderApp(c.appver, newest)) row[colApp] += pieces.older;
        row[colUpdated] = c.updated;
        texts.push_back(std::move(row));
    }
    TKvnInts order;
    // Sorting works on the displayed texts, so they must be complete by now. The result holds
    // indexes into all, texts and updating.
    grid->SortOrder(order, texts);

    TKvnMatrix rows;
    TKvnColors colors;
    TKvnInts dots, actions, busy, bold;
    TKvnStrings hints;
    visibleRows_.clear();
    // Each list filled here gets one entry per row in display order, the same order as
    // visibleRows_. If one were skipped, colours, hints or icons would slip to another customer's
    // row.
    for (int32_t index : order) {
        const size_t i = static_cast<size_t>(index);
        const TDialRow& r = all[i];
        const TTechCustomer& c = r.Customer;
        const std::string peer = Trimmed(c.peer);
        hints.push_back(peer.empty() ? pieces.unknownAddress
                                     : pieces.lastAddress + ReplaceAll(peer, "ueber Proxy", pieces.viaProxy));
        // Columns not set below keep an invalid QColor, meaning no colour of their own.
        std::vector<QColor> rowColors(colCount);
        rowColors[colState] = r.IsPair ? kWaitingText : kPairedText;
        rowColors[colConnection] = r.Connected ? kPairedText : kMutedText;
        // Relies on the exact text PbxTypeName returns. It has to run before texts[i] is moved
        // into rows at the end of the loop.
        if (texts[i][colPbxType] == "unbekannt") rowColors[colPbxType] = kMutedText;
        if (IsOlderApp(c.appver, newest)) rowColors[colApp] = kWaitingText;
        colors.push_back(std::move(rowColors));
        dots.push_back(r.IsPair ? kDotOrange : r.Connected ? kDotGreen : kDotGrey);
        bold.push_back(!r.IsPair && r.Connected ? Bit(colConnection) : 0);
        // The mask starts empty, so a pairing gets no icons. A user who is not an administrator,
        // with cfgRight 1 and credRight 0, gets the settings icon and, if the customer has a cid,
        // the log icon. In devices mode the settings icon needs no right.
        int mask = 0;
        if (!r.IsPair) {
            const TAppInfo& info = appInfos_.Get(c.appinfo);
            if (state.isAdmin || state.credRight > 0) mask |= Bit(acCredentials);
            if (c.mode == "devices" || state.isAdmin || state.cfgRight > 0) mask |= Bit(acAppSettings);
            if (state.isAdmin && CanUpdateApp(c, info)) mask |= Bit(acAppUpdate);
            if (!c.cid.empty()) mask |= Bit(acCustomerLog);
            if (state.isAdmin) mask |= Bit(acDelete);
        }
        // A running update takes its icon out of the clickable mask and puts the same bit into the
        // busy mask, so a second update cannot be started from it.
        if (updating[i]) mask &= ~Bit(acAppUpdate);
        actions.push_back(mask);
        busy.push_back(updating[i] ? Bit(acAppUpdate) : 0);
        rows.push_back(std::move(texts[i]));
        visibleRows_.push_back(r);
    }

    grid->SetRows(std::move(rows), std::move(colors), std::move(dots));
    grid->SetRowHints(colConnection, std::move(hints));
    grid->SetActionMasks(std::move(actions));
    grid->SetBusyMasks(std::move(busy));
    grid->SetBoldMasks(std::move(bold));
    // The old index may now point at another row, so the selection is found again by key. This
    // must follow SetRows, because the new index is valid only for the new rows.
    for (size_t i = 0; i < visibleRows_.size() && !selKey.empty(); ++i)
        if (RowKey(visibleRows_[i]) == selKey) {
            grid->SelectIndex(static_cast<int>(i));
            break;
        }

    const QString caption = state.pairs.empty()
                                ? TQ("Kunden / Dial In")
                                : QStr(FillText(T("Kunden / Dial In  (%d wartet auf Freigabe)"),
                                                {std::to_string(state.pairs.size())}));
    const int page = form_.pcMain->indexOf(form_.tsDial);
    // Rebuilds are frequent, so the tab is touched only when its caption really changes.
    if (form_.pcMain->tabText(page) != caption) form_.pcMain->setTabText(page, caption);
    // Needed even when the same row stays selected, because its data may have changed and the
    // detail panel is filled from here.
    UpdateDialButtons();
}

bool TCustomersView::GetSelectedDialRow(TDialRow& row) const {
    const int index = grid->SelectedIndex();
    // No selection gives false and leaves the caller's row untouched.
    if (index < 0 || index >= static_cast<int>(visibleRows_.size())) return false;
    // A copy, so the caller's row stays usable when a rebuild replaces visibleRows_.
    row = visibleRows_[static_cast<size_t>(index)];
    return true;
}

void TCustomersView::UpdateDialButtons() {
    TDialRow row;
    // Without a selection the second test is skipped and both buttons go off.
    const bool pairing = GetSelectedDialRow(row) && row.IsPair;
    btnDialApprove->setEnabled(pairing);
    btnDialDeny->setEnabled(pairing);
    UpdateDetailPanel();
}

void TCustomersView::UpdateDetailPanel() {
    TDialRow row;
    TCustomerDetail::TValues values;
    if (!GetSelectedDialRow(row)) {
        pnlDetail->Show(TQ("Kein Kunde gewählt"), values);
        return;
    }
    const TTechCustomer& c = row.Customer;
    // The numbers are fixed places in the detail panel. Places not filled for this kind of row
    // stay empty, so nothing from the previous selection remains.
    values[0] = QStr(c.url);
    values[1] = QStr(c.peer);
    if (row.IsPair) {
        values[4] = QStr(FormatCheckCode(row.Code));
    } else {
        values[2] = QStr(DetailModeText(c.mode));
        if (c.mode != "devices") {
            const TAppInfo& info = appInfos_.Get(c.appinfo);
            values[3] = c.callerCheck ? QStringLiteral("ja") : QStringLiteral("nein");
            values[6] = QStr(AppObjectText(info));
            values[7] = QStr(UpdateStateText(c, info));
        }
        values[5] = QStr(c.move);
        values[8] = QStr(c.cfgnote);
    }
    pnlDetail->Show(QStr(c.name), values);
}

void TCustomersView::AfterRequest() {
    form_.tmrRefreshTimer();
}

void TCustomersView::btnDialApproveClick() {
    TDialRow row;
    if (!GetSelectedDialRow(row) || !row.IsPair) return;
    const std::string& code = row.Code;
    std::string text;
    // The "SN:" prefix marks a registration without the app, where the serial number is compared.
    // Otherwise the user compares the app's code, shown in two groups: "123456" appears as "123
    // 456".
    if (code.starts_with("SN:"))
        text = FillText(T("PBX \"%s\" (%s) über die Devices-Registrierung freigeben?\r\n\r\n"
                          "Nur freigeben, wenn das die PBX des Kunden ist: Seriennummer am Gerät bzw. in dessen "
                          "Oberfläche vergleichen. Danach ist ihre Weboberfläche für die Techniker erreichbar."),
                        {row.Customer.name, FormatCheckCode(code)});
    else
        text = FillText(T("Zeigt die App bei \"%s\" den Prüfcode  %s %s ?\r\n\r\n"
                          "Nur freigeben, wenn der Code dort genau so steht (am Telefon vorlesen lassen). "
                          "Weicht er ab, sitzt jemand zwischen App und Backend – dann ablehnen."),
                        {row.Customer.name, code.substr(0, 3), code.size() > 3 ? code.substr(3, 3) : ""});
    if (row.Replaces) text += "\r\n\r\n" + T("Achtung: Es gibt schon eine Kopplung mit diesem Namen. Sie wird ersetzt.");
    if (MessageDlgT("Kopplung freigeben", text, TMsgDlgType::Confirmation, mbYes | mbNo) != mrYes) return;
    // Row was copied before the question opened, so this Tid still names the pairing the user was
    // asked about, even if the grid was rebuilt meanwhile.
    form_.Client->ApprovePairing(row.Tid);
    AfterRequest();
}

void TCustomersView::btnDialDenyClick() {
    TDialRow row;
    if (!GetSelectedDialRow(row) || !row.IsPair) return;
    form_.Client->DenyPairing(row.Tid);
    AfterRequest();
}

void TCustomersView::AskDeleteCustomer() {
    TDialRow row;
    // Pairings end here, because they are turned down by Tid through btnDialDenyClick, while a
    // customer is deleted by name.
    if (!GetSelectedDialRow(row) || row.IsPair) return;
    const std::string question = FillText(T("Kopplung mit \"%s\" löschen? Der Kunde kann sich danach nicht mehr "
                                            "verbinden, bis er neu gekoppelt wird. Eine laufende Verbindung wird "
                                            "getrennt."),
                                          {row.Customer.name});
    if (MessageDlgT("Kunde löschen", question, TMsgDlgType::Confirmation, mbYes | mbNo) != mrYes) return;
    form_.Client->DeleteCustomer(row.Customer.name);
    AfterRequest();
}

void TCustomersView::GridDoubleClick() {
    TDialRow row;
    if (!GetSelectedDialRow(row) || row.IsPair) return;
    const TTechCustomer& c = row.Customer;
    if (row.Connected) {
        const std::string key = SortKey(c.name);
        // Names are compared by sort key, so a customer already expanded under a different
        // spelling of the same key is not added twice.
        if (std::none_of(form_.ExpandedCustomers.begin(), form_.ExpandedCustomers.end(),
                         [&](const QString& entry) { return SortKey(StdStr(entry)) == key; }))
            form_.ExpandedCustomers.append(QStr(c.name));
        // The order counts: the customer is marked as expanded first, then the refresh builds the
        // connection rows from that, and only then can SelectCustomer find one. The open click
        // runs only if it did, so no other selected connection is opened by mistake.
        connections_.RefreshConnections();
        form_.pcMain->setCurrentWidget(form_.tsConn);
        form_.tabBar->SyncTabs();
        if (connections_.SelectCustomer(c.name)) connections_.btnOpenClick();
    } else if (c.mode == "dialin") {
        ShowDialInHelp(c);
    }
}

void TCustomersView::ShowDialInHelp(const TTechCustomer& c) {
    std::string text =
        T("Zum Verbindungsaufbau wähle die Rufnummer des Kunden mit einem geeigneten Telefon und gib bei Connect "
          "die Einmal-PIN ein.");
    if (!c.number.empty()) text += "\r\n\r\n" + T("Rufnummer:") + "      " + c.number;
    // The extra line break replaces the missing number line: without a number, the PIN still
    // stands one blank line below the introduction, and with a number it follows directly beneath
    // it.
    if (!c.otp.empty())
        text += std::string(c.number.empty() ? "\r\n" : "") + "\r\n" + T("Einmal-PIN:") + "      " + c.otp + "   " +
                FillText(T("(noch %d s)"), {std::to_string(c.otpLeft)});
    MessageDlgT(c.name, text, TMsgDlgType::Information, mbOK);
}

void TCustomersView::GridAction(int action) {
    TDialRow row;
    if (!GetSelectedDialRow(row) || row.IsPair) return;
    // Deletion is asked and carried out in this view. The other icons go out as a signal with the
    // row, so whoever opens their dialogs need not read the selection again.
    if (action == acDelete)
        AskDeleteCustomer();
    else
        emit CustomerActionRequested(action, row);
}

}  // namespace kvn
