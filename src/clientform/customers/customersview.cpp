#include "clientform/customers/customersview.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "clientform/connections/connectionsview.h"
#include "clientform/customers/customerdetail.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/dialogs.h"
#include "kvnui/kvnbutton.h"
#include "kvnui/kvngrid.h"
#include "kvnui/kvnstyle.h"
#include "kvnui/qtext.h"
#include "platform/tick.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

// The key that finds a row again after a rebuild.
std::string RowKey(const TViewState& state, TDialRef ref) {
    // The index points into one of two lists, depending on ref.pair. The prefixes keep both kinds
    // apart: pairing 17 gives "p17", while a customer's key starts with "c". Indexes themselves
    // would not do, since they can shift with each new state.
    const size_t i = static_cast<size_t>(ref.index);
    return ref.pair ? "p" + std::to_string(state.pairs[i].tid) : "c" + SortKey(state.customers[i].name);
}

}  // namespace

// Builds the page and connects the signals. The grid stays empty until the first Rebuild.
TCustomersView::TCustomersView(TTechClient& client, TWindowServices& window, TViewContext& context,
                               QWidget* page, TConnectionsView& connections)
    : QWidget(page), client_(client), window_(window), context_(context), connections_(connections) {
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(this);

    pnlDialButtons = new QWidget(this);
    pnlDialButtons->setFixedHeight(70);
    btnDialApprove =
        new TKvnButton(pnlDialButtons, QStringLiteral("Kopplung freigeben"), TKvnButton::Primary, 0xE8FB);
    btnDialDeny = new TKvnButton(pnlDialButtons, QStringLiteral("Ablehnen"), TKvnButton::Normal, 0xE711);
    // Both stay disabled until a waiting pairing is selected; UpdateDialButtons decides that.
    btnDialApprove->setEnabled(false);
    btnDialDeny->setEnabled(false);
    LayoutButtonRow({btnDialApprove, btnDialDeny}, 12, 8, 8);
    auto* help = new QLabel(
        QString::fromUtf8("Neue Kunden: in der App „Kunde im Backend registrieren (koppeln)“ drücken. "
                          "Hier den Prüfcode vergleichen und freigeben."),
        pnlDialButtons);
    help->setGeometry(14, 46, 1000, 18);
    QPalette muted = help->palette();
    muted.setColor(QPalette::WindowText, colors::kMutedText);
    help->setPalette(muted);
    connect(btnDialApprove, &TKvnButton::clicked, this, &TCustomersView::btnDialApproveClick);
    connect(btnDialDeny, &TKvnButton::clicked, this, &TCustomersView::btnDialDenyClick);

    grid = new TKvnGrid(this);
    grid->SetColumns({"Kunde", "Zustand", "Betriebsart", "Einwahlnummer", "Einmal-PIN", "Verbindung",
                      "PBX-Typ", "PBX-Version", "App", "Stand", "Aktionen"},
                     {220, 200, 150, 150, 160, 130, 90, 190, 190, 150, 180}, {});
    // Icons, substitute characters and hints are parallel lists of five, so a new action needs an
    // entry in each at the same position.
    grid->SetActions(
        cuActions, {0xE70B, 0xE70F, 0xE895, 0xE81C, 0xE74D}, {"Z", "✎", "↻", "P", "✕"},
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
    connect(grid, &TKvnGrid::OnSortChange, this, [this] {
        // Sorting changes the options, so the rows must be built again; without a login this is
        // skipped.
        if (window_.LoggedIn()) RefreshCustomers();
    });

    pnlDetail = new TCustomerDetail(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlDialButtons);
    layout->addWidget(grid, 1);
    layout->addWidget(pnlDetail);
}

// Rebuilds from the state the shared context supplies; the counts are of no use here.
void TCustomersView::RefreshCustomers() {
    Rebuild(context_.states.Take(client_));
}

TCustomerCounts TCustomersView::Rebuild(TViewStatePtr state) {
    const TCustomerOptions before = options_;
    options_.tileFilter = context_.tileFilter;
    options_.filter = StdStr(context_.filterText);
    options_.sort = {grid->SortColumn(), grid->SortDescending()};
    options_.nowMs = static_cast<int64_t>(TickMs());
    // The same copy of the state seen the same way shows the same rows, unless a running app
    // update's time may be up.
    const bool sameOptions = options_.tileFilter == before.tileFilter && options_.filter == before.filter &&
                             options_.sort == before.sort;
    if (state == state_ && appUpdatesRunning_ == 0 && sameOptions) return counts_;
    // Most new states change a few customers (a countdown, a connection): those rows change in place.
    if (TChangedRows changed;
        sameOptions && appUpdatesRunning_ == 0 &&
        ChangedCustomerRows(*state_, *state, options_, refs_, grid->Rows(), appInfos_, changed)) {
        state_ = std::move(state);
        ShowChangedRows(*grid, std::move(changed));
        UpdateDialButtons();
        return counts_;
    }

    std::string selKey;
    if (const int selected = grid->SelectedIndex(); selected >= 0 && selected < VisibleCount())
        selKey = RowKey(*state_, refs_[static_cast<size_t>(selected)]);
    TCustomerList list = BuildCustomerList(*state, options_, appInfos_, updateNotes_);
    appUpdatesRunning_ = list.appUpdatesRunning;
    context_.newestAppVersion = list.newestAppVersion;
    counts_ = {list.waitingPairings, list.olderAppCount};
    state_ = std::move(state);
    refs_ = std::move(list.refs);
    ShowRows(*grid, std::move(list.rows), cuConnection);

    for (size_t i = 0; i < refs_.size() && !selKey.empty(); ++i)
        if (RowKey(*state_, refs_[i]) == selKey) {
            grid->SelectIndex(static_cast<int>(i));
            break;
        }

    const size_t pairs = state_->pairs.size();
    const QString caption =
        pairs == 0 ? TQ("Kunden / Dial In")
                   : QStr(FillText(T("Kunden / Dial In  (%d wartet auf Freigabe)"), {std::to_string(pairs)}));
    window_.SetPageCaption(TWindowServices::TPage::Customers, caption);
    UpdateDialButtons();
    return counts_;
}

// Builds the rows anew, because Rebuild has moved its own into the grid. It uses the stored
// options including their time, and needs a Rebuild beforehand, as state_ is dereferenced.
TGridRows TCustomersView::ShownRows() {
    return BuildCustomerList(*state_, options_, appInfos_, updateNotes_).rows;
}

// Fills row and returns true if the selected index lies within the visible rows; otherwise row is
// left untouched.
bool TCustomersView::GetSelectedDialRow(TDialRow& row) const {
    const int index = grid->SelectedIndex();
    if (index < 0 || index >= VisibleCount()) return false;
    row = VisibleDialRow(index);
    return true;
}

// Runs on each change of selection and at the end of a full Rebuild, and takes the detail panel
// along.
void TCustomersView::UpdateDialButtons() {
    TDialRow row;
    const bool pairing = GetSelectedDialRow(row) && row.IsPair;
    btnDialApprove->setEnabled(pairing);
    btnDialDeny->setEnabled(pairing);
    UpdateDetailPanel();
}

void TCustomersView::UpdateDetailPanel() {
    TDialRow row;
    TCustomerDetail::TValues values;
    if (!GetSelectedDialRow(row)) {
        // The values are still empty here, which clears what the previous customer left in the
        // panel.
        pnlDetail->Show(TQ("Kein Kunde gewählt"), values);
        return;
    }
    const std::vector<std::string> texts = DetailValues(row, appInfos_);
    // Stops at the shorter of the two lists, so missing texts leave their fields empty.
    for (size_t i = 0; i < values.size() && i < texts.size(); ++i) values[i] = QStr(texts[i]);
    pnlDetail->Show(QStr(row.Customer.name), values);
}

void TCustomersView::AfterRequest() {
    window_.RefreshNow();
}

// Asks the user to compare the code and then approves the pairing. The row is a copy taken before
// the question, so the number sent belongs to the pairing named there, even if the selection
// changes meanwhile.
void TCustomersView::btnDialApproveClick() {
    TDialRow row;
    if (!GetSelectedDialRow(row) || !row.IsPair) return;
    const std::string& code = row.Code;
    std::string text;
    // Codes with this prefix hold a serial number and get the wording for a PBX without the app;
    // others are check codes.
    if (code.starts_with("SN:"))
        text =
            FillText(T("PBX \"%s\" (%s) über die Devices-Registrierung freigeben?\r\n\r\n"
                       "Nur freigeben, wenn das die PBX des Kunden ist: Seriennummer am Gerät bzw. in dessen "
                       "Oberfläche vergleichen. Danach ist ihre Weboberfläche für die Techniker erreichbar."),
                     {row.Customer.name, FormatCheckCode(code)});
    else
        text = FillText(T("Zeigt die App bei \"%s\" den Prüfcode  %s %s ?\r\n\r\n"
                          "Nur freigeben, wenn der Code dort genau so steht (am Telefon vorlesen lassen). "
                          "Weicht er ab, sitzt jemand zwischen App und Backend – dann ablehnen."),
                        {row.Customer.name, code.substr(0, 3), code.size() > 3 ? code.substr(3, 3) : ""});
    if (row.Replaces)
        text += "\r\n\r\n" + T("Achtung: Es gibt schon eine Kopplung mit diesem Namen. Sie wird ersetzt.");
    if (MessageDlgT("Kopplung freigeben", text, TMsgDlgType::Confirmation, mbYes | mbNo, mrNo) != mrYes)
        return;
    client_.ApprovePairing(row.Tid);
    AfterRequest();
}

// Denies at once, without a question.
void TCustomersView::btnDialDenyClick() {
    TDialRow row;
    if (!GetSelectedDialRow(row) || !row.IsPair) return;
    client_.DenyPairing(row.Tid);
    AfterRequest();
}

void TCustomersView::AskDeleteCustomer() {
    TDialRow row;
    if (!GetSelectedDialRow(row) || row.IsPair) return;
    const std::string question =
        FillText(T("Kopplung mit \"%s\" löschen? Der Kunde kann sich danach nicht mehr "
                   "verbinden, bis er neu gekoppelt wird. Eine laufende Verbindung wird "
                   "getrennt."),
                 {row.Customer.name});
    if (MessageDlgT("Kunde löschen", question, TMsgDlgType::Confirmation, mbYes | mbNo, mrNo) != mrYes)
        return;
    client_.DeleteCustomer(row.Customer.name);
    AfterRequest();
}

// For a connected customer this leads to the connections page and opens the connection found
// there. Otherwise it shows the dial-in help in mode "dialin" and does nothing in other modes.
void TCustomersView::GridDoubleClick() {
    TDialRow row;
    if (!GetSelectedDialRow(row) || row.IsPair) return;
    const TTechCustomer& c = row.Customer;
    if (row.Connected) {
        const std::string key = SortKey(c.name);
        // The entry is added once per customer; SortKey makes different spellings of a name
        // compare as the same.
        if (std::none_of(context_.expandedCustomers.begin(), context_.expandedCustomers.end(),
                         [&](const QString& entry) { return SortKey(StdStr(entry)) == key; }))
            context_.expandedCustomers.append(QStr(c.name));
        // The refresh comes after the customer was marked as expanded and before the selection,
        // which searches the rows it has built. The open step runs only if the customer was found.
        connections_.RefreshConnections();
        window_.ShowPage(TWindowServices::TPage::Connections);
        if (connections_.SelectCustomer(c.name)) connections_.btnOpenClick();
    } else if (c.mode == "dialin") {
        ShowDialInHelp(c);
    }
}

void TCustomersView::ShowDialInHelp(const TTechCustomer& c) {
    std::string text =
        T("Zum Verbindungsaufbau wähle die Rufnummer des Kunden mit einem geeigneten Telefon und gib bei "
          "Connect "
          "die Einmal-PIN ein.");
    if (!c.number.empty()) text += "\r\n\r\n" + T("Rufnummer:") + "      " + c.number;
    // With a number above, the PIN follows on the next line. Without one, a second line break
    // restores the blank line after the introduction. An otpLeft of 42 shows as "(noch 42 s)".
    if (!c.otp.empty())
        text += std::string(c.number.empty() ? "\r\n" : "") + "\r\n" + T("Einmal-PIN:") + "      " + c.otp +
                "   " + FillText(T("(noch %d s)"), {std::to_string(c.otpLeft)});
    MessageDlgT(c.name, text, TMsgDlgType::Information, mbOK);
}

// Acts on the selected row and ignores pairings, so receivers of the signal get customer rows
// only.
void TCustomersView::GridAction(int action) {
    TDialRow row;
    if (!GetSelectedDialRow(row) || row.IsPair) return;
    if (action == acDelete)
        AskDeleteCustomer();
    else
        emit CustomerActionRequested(action, row);
}

}  // namespace kvn
