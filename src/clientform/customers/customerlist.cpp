#include "clientform/customers/customerlist.h"

#include "kvnlang/asciitext.h"
#include "kvnlang/kvnlang.h"

namespace kvn {

namespace {

const QColor kWaitingText{0xA8, 0x5A, 0x06};
const QColor kPairedText{0x1C, 0x7A, 0x43};
const QColor kMutedText{0x70, 0x70, 0x70};

constexpr int kDotGreen = 0, kDotGrey = 1, kDotOrange = 2;

// Serves two numberings: column bits for bold cells and action bits for the action and busy masks.
int Bit(int index) {
    return 1 << index;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, or the loop would not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The customer record a pairing row shows.
TTechCustomer PairRecord(const TPairInfo& pair) {
    TTechCustomer c;
    c.name = pair.customer;
    c.number = pair.number;
    c.peer = pair.peer;
    c.updated = DateTimeText(pair.since);
    return c;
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

// One row to show, before sorting; it points into the state, not copying its records.
struct TCandidate {
    // The pointers hold only while the state and the local pairing records stay unchanged, so
    // candidates must not outlive the build.
    TDialRef ref;
    const TTechCustomer* customer = nullptr;  // the record the row shows
    const TPairInfo* pair = nullptr;          // pairing rows only
    bool updating = false;                    // an app update is on its way
    bool olderApp = false;
};

// Fills the cells by column index. Cells not set here stay empty: the actions column in every row,
// and PIN and connection in pairing rows.
TKvnStrings RowTexts(const TCandidate& candidate, const TAppInfo& info, const TPieces& pieces) {
    const TTechCustomer& c = *candidate.customer;
    const TPairInfo* pair = candidate.pair;
    TKvnStrings row(cuCount);
    row[cuCustomer] = c.name;
    if (pair) {
        row[cuState] = pieces.waiting + FormatCheckCode(pair->code) + (pair->replaces ? pieces.replaces : "");
        row[cuMode] = "–";
    } else {
        row[cuState] = "gekoppelt";
        row[cuMode] = CustomerModeText(c.mode);
        // A one-time PIN appears only for mode "dialin" with a PIN present, followed by the
        // seconds left; otherwise the cell holds a dash.
        row[cuPin] = !c.otp.empty() && c.mode == "dialin"
                         ? FillText(pieces.pin, {c.otp, std::to_string(c.otpLeft)})
                         : "–";
        row[cuConnection] = c.connected ? "verbunden" : "nicht verbunden";
    }
    row[cuNumber] = c.number;
    // The product reported by the app wins over the type derived from the PBX text, but not for
    // pairings and not for "devices" customers.
    row[cuPbxType] =
        !pair && c.mode != "devices" && !info.product.empty() ? info.product : PbxTypeName(c.pbx);
    row[cuPbx] = c.pbx;
    // A pairing record carries no mode, so the "SN:" prefix of its code marks a devices
    // registration.
    const bool devices = c.mode == "devices" || (pair && pair->code.starts_with("SN:"));
    row[cuApp] = devices ? pieces.noApp : AppVersionText(c.appver, info);
    if (candidate.olderApp) row[cuApp] += pieces.older;
    row[cuUpdated] = c.updated;
    return row;
}

// Collects the permitted actions as bits; pairing rows get none. Example: without admin rights,
// with credRight 1, cfgRight 0, mode "devices" and a log key, the mask is 1 + 2 + 8 = 11. Update
// and delete need an admin, and the update is left out while one is running.
int ActionMask(const TCandidate& candidate, const TAppInfo& info, const TViewState& state) {
    if (candidate.pair) return 0;
    const TTechCustomer& c = *candidate.customer;
    int mask = 0;
    if (state.isAdmin || state.credRight > 0) mask |= Bit(acCredentials);
    if (c.mode == "devices" || state.isAdmin || state.cfgRight > 0) mask |= Bit(acAppSettings);
    if (state.isAdmin && CanUpdateApp(c, info) && !candidate.updating) mask |= Bit(acAppUpdate);
    if (!c.cid.empty()) mask |= Bit(acCustomerLog);
    if (state.isAdmin) mask |= Bit(acDelete);
    return mask;
}

// Appends the row of a candidate with its texts.
void AddCustomerRow(TGridRows& rows, const TCandidate& candidate, TKvnStrings texts, TAppInfoCache& appInfos,
                    const TViewState& state, const TPieces& pieces) {
    const TTechCustomer& c = *candidate.customer;
    const bool connected = !candidate.pair && c.connected;
    const std::string peer = TrimBlanksAndControls(c.peer);
    rows.hints.push_back(peer.empty()
                             ? pieces.unknownAddress
                             : pieces.lastAddress + ReplaceAll(peer, "ueber Proxy", pieces.viaProxy));
    std::vector<QColor> colors(cuCount);
    colors[cuState] = candidate.pair ? kWaitingText : kPairedText;
    colors[cuConnection] = connected ? kPairedText : kMutedText;
    if (texts[cuPbxType] == "unbekannt") colors[cuPbxType] = kMutedText;
    if (candidate.olderApp) colors[cuApp] = kWaitingText;
    rows.colors.push_back(std::move(colors));
    rows.dots.push_back(candidate.pair ? kDotOrange : connected ? kDotGreen : kDotGrey);
    rows.bold.push_back(connected ? Bit(cuConnection) : 0);
    rows.actions.push_back(ActionMask(candidate, appInfos.Get(c.appinfo), state));
    rows.busy.push_back(candidate.updating ? Bit(acAppUpdate) : 0);
    rows.texts.push_back(std::move(texts));
}

// Whether a changed customer keeps its place in the list: its name, whether a tile filter shows
// it, its app version (which decides the newest one) and its update note stay.
bool KeepsPlace(const TTechCustomer& a, const TTechCustomer& b, const TCustomerOptions& options) {
    return a.name == b.name && a.appver == b.appver && a.updnote == b.updnote &&
           (options.tileFilter != cfConnected || a.connected == b.connected);
}

}  // namespace

TCustomerList BuildCustomerList(const TViewState& state, const TCustomerOptions& options,
                                TAppInfoCache& appInfos, TAppUpdateNotes& updateNotes) {
    TCustomerList list;
    list.newestAppVersion = NewestAppVersion(state.customers);
    TOlderApps olderApp(list.newestAppVersion);
    list.waitingPairings = static_cast<int>(state.pairs.size());

    std::vector<TTechCustomer> pairRecords;
    std::vector<TCandidate> candidates;
    if (options.tileFilter == cfNone || options.tileFilter == cfWaiting) {
        for (const TPairInfo& pair : state.pairs) pairRecords.push_back(PairRecord(pair));
        for (size_t i = 0; i < state.pairs.size(); ++i)
            candidates.push_back({{true, static_cast<int32_t>(i)}, &pairRecords[i], &state.pairs[i]});
    }
    for (size_t i = 0; i < state.customers.size(); ++i) {
        const TTechCustomer& c = state.customers[i];
        const bool older = olderApp(c.appver);
        if (older) ++list.olderAppCount;
        // Every customer's note is watched, so a filter does not restart its ten minutes.
        const bool updating = updateNotes.IsAppUpdating(c.name, c.updnote, options.nowMs);
        if (updating) ++list.appUpdatesRunning;
        if (options.tileFilter == cfWaiting || (options.tileFilter == cfConnected && !c.connected) ||
            (options.tileFilter == cfOlderApp && !older))
            continue;
        if (!options.filter.empty() && SortKey(c.name).find(options.filter) == std::string::npos) continue;
        candidates.push_back({{false, static_cast<int32_t>(i)}, &c, nullptr, updating, older});
    }

    const TPieces pieces;
    TKvnMatrix texts;
    texts.reserve(candidates.size());
    for (const TCandidate& candidate : candidates)
        texts.push_back(RowTexts(candidate, appInfos.Get(candidate.customer->appinfo), pieces));

    for (int32_t index : SortOrder(texts, options.sort)) {
        const size_t i = static_cast<size_t>(index);
        AddCustomerRow(list.rows, candidates[i], std::move(texts[i]), appInfos, state, pieces);
        list.refs.push_back(candidates[i].ref);
    }
    return list;
}

// The reference must come from a list built from this same state, since its index is used
// directly. Pairings keep Connected false, and customers keep the pairing fields at their
// defaults.
TDialRow DialRowOf(const TViewState& state, TDialRef ref) {
    TDialRow row;
    const size_t index = static_cast<size_t>(ref.index);
    if (!ref.pair) {
        row.Customer = state.customers[index];
        row.Connected = row.Customer.connected;
        return row;
    }
    const TPairInfo& pair = state.pairs[index];
    row.IsPair = true;
    row.Tid = pair.tid;
    row.Code = pair.code;
    row.Replaces = pair.replaces;
    row.Customer = PairRecord(pair);
    return row;
}

std::vector<std::string> DetailValues(const TDialRow& row, TAppInfoCache& appInfos) {
    // The order is that of the panel's captions. Places left empty are shown there as a dash: a
    // pairing fills only address and check code, and a "devices" customer has no caller check, app
    // object or update state.
    std::vector<std::string> values(9);
    const TTechCustomer& c = row.Customer;
    values[0] = c.url;
    values[1] = c.peer;
    if (row.IsPair) {
        values[4] = FormatCheckCode(row.Code);
        return values;
    }
    values[2] = DetailModeText(c.mode);
    if (c.mode != "devices") {
        const TAppInfo& info = appInfos.Get(c.appinfo);
        values[3] = c.callerCheck ? "ja" : "nein";
        values[6] = AppObjectText(info);
        values[7] = UpdateStateText(c, info);
    }
    values[5] = c.move;
    values[8] = c.cfgnote;
    return values;
}

bool ChangedCustomerRows(const TViewState& before, const TViewState& after, const TCustomerOptions& options,
                         const std::vector<TDialRef>& shown, const TKvnMatrix& shownTexts,
                         TAppInfoCache& appInfos, TChangedRows& changed) {
    if (before.pairs != after.pairs || before.customers.size() != after.customers.size() ||
        before.isAdmin != after.isAdmin || before.credRight != after.credRight ||
        before.cfgRight != after.cfgRight)
        return false;
    // Copies of the same revision hold the same customers.
    if (after.revisions.customers >= 0 && after.revisions.customers == before.revisions.customers)
        return true;
    std::vector<size_t> customers;
    for (size_t i = 0; i < after.customers.size(); ++i) {
        const TTechCustomer& a = before.customers[i];
        const TTechCustomer& b = after.customers[i];
        if (a == b) continue;
        if (!KeepsPlace(a, b, options)) return false;
        customers.push_back(i);
    }
    if (customers.empty()) return true;
    std::vector<int32_t> rowOf(after.customers.size(), -1);
    for (size_t row = 0; row < shown.size(); ++row) {
        const size_t index = static_cast<size_t>(shown[row].index);
        if (shown[row].pair) continue;
        if (index >= after.customers.size()) return false;
        rowOf[index] = static_cast<int32_t>(row);
    }
    const TPieces pieces;
    TOlderApps olderApp(NewestAppVersion(after.customers));
    for (size_t i : customers) {
        const int32_t row = rowOf[i];
        if (row < 0) continue;  // filtered out
        const TTechCustomer& c = after.customers[i];
        // Unchanged update notes with none running before: none runs now.
        const TCandidate candidate{{false, static_cast<int32_t>(i)}, &c, nullptr, false, olderApp(c.appver)};
        TKvnStrings texts = RowTexts(candidate, appInfos.Get(c.appinfo), pieces);
        if (SortTextChanged(options.sort, shownTexts[static_cast<size_t>(row)], texts)) return false;
        AddCustomerRow(changed.rows, candidate, std::move(texts), appInfos, after, pieces);
        changed.at.push_back(row);
    }
    return true;
}

}  // namespace kvn
