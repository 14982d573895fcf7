#include "clientform/connections/connectionlist.h"

#include <unordered_map>

#include "techclient/formatting.h"

namespace kvn {

namespace {

const QColor kInsecureText{0xFF, 0x00, 0x00};
const QColor kOlderAppText{0xA8, 0x5A, 0x06};

// One customer tunnel: positions first..last of the target list.
struct TGroup {
    // Both ends are inclusive, so last - first is the number of targets below the first row.
    size_t first = 0, last = 0;
    bool collapsed = false;
    bool olderApp = false;
};

// Compares neighbours only, so the targets of a tunnel must stand next to each other: tids 7, 7, 9
// give the groups 0..1 and 2..2. An empty list gives no groups.
std::vector<TGroup> TunnelGroups(const TTargetInfoArray& all) {
    std::vector<TGroup> groups;
    for (size_t i = 0; i < all.size(); ++i) {
        if (i == 0 || all[i].tid != all[i - 1].tid)
            groups.push_back({i, i});
        else
            groups.back().last = i;
    }
    return groups;
}

// The texts of a group's first row.
TKvnStrings FirstRow(const TTargetInfo& t, const TGroup& g, const std::string& app, int64_t today) {
    // Cells not set below stay empty but exist, so the column constants can be used as indexes.
    TKvnStrings row(ccCount);
    row[ccCustomer] = t.customer;
    row[ccKind] = t.secure ? TunnelModeText(t.mode) : "UNGESICHERT";
    row[ccPeer] = t.peer;
    row[ccTarget] = t.has ? t.tname : "(wartet auf Zielliste)";
    // Says how many targets are hidden: a collapsed group at positions 2 to 4 gets "(+2)".
    if (g.collapsed) row[ccTarget] += "  (+" + std::to_string(g.last - g.first) + ")";
    if (t.since != 0) row[ccSince] = SinceText(t.since, today);
    row[ccPbx] = t.pbx;
    row[ccApp] = app;
    return row;
}

// The columns every row of a target has once the customer's target list is there; index is the
// target's position in the state.
void FillTargetColumns(const TTargetInfo& t, size_t index, TByteTexts& byteTexts, TKvnStrings& row) {
    // Until the target list has arrived, the address, port and counter cells stay empty.
    if (!t.has) return;
    row[ccAddress] = t.addr;
    if (t.lport != 0) row[ccLocalLink] = LocalLinkUrl(t.rport, t.lport);  // 0: no free or pinned port yet
    if (t.pport != 0) row[ccProxy] = "127.0.0.1:" + std::to_string(t.pport);
    row[ccOpen] = std::to_string(t.open);
    // Two slots per target keep its counters apart: target 3 uses 6 for received and 7 for sent.
    row[ccReceived] = byteTexts.Get(2 * index, t.bin);
    row[ccSent] = byteTexts.Get(2 * index + 1, t.bout);
}

using TCustomerIndex = std::unordered_map<std::string, const TTechCustomer*>;

TCustomerIndex IndexCustomers(const TTechCustomerArray& customers) {
    TCustomerIndex index;
    for (const TTechCustomer& c : customers) index.emplace(SortKey(c.name), &c);
    return index;
}

// The app column of a tunnel's first row, with the customer's app details when it is known.
std::string AppText(const TTargetInfo& t, const TCustomerIndex& customers, TAppInfoCache& appInfos) {
    const auto customer = customers.find(SortKey(t.customer));
    return customer == customers.end() ? t.appver
                                       : AppVersionText(t.appver, appInfos.Get(customer->second->appinfo));
}

int CredentialsAction(const TViewState& state) {
    return state.isAdmin || state.credRight > 0 ? 1 : 0;
}

// Appends the row of target i of group g; a first row comes with its customer's texts.
void AddTargetRow(TGridRows& rows, const TTargetInfoArray& all, const TGroup& g, size_t i, TKvnStrings row,
                  int credentialsAction, TByteTexts& byteTexts) {
    const TTargetInfo& t = all[i];
    const bool first = i == g.first;
    if (!first) {
        row.resize(ccCount);
        row[ccTarget] = "└  " + t.tname;
    }
    FillTargetColumns(t, i, byteTexts, row);
    rows.texts.push_back(std::move(row));
    std::vector<QColor> colors;
    if (first && (!t.secure || g.olderApp)) {
        colors.resize(ccCount);
        if (!t.secure) colors[ccKind] = kInsecureText;
        if (g.olderApp) colors[ccApp] = kOlderAppText;
    }
    rows.colors.push_back(std::move(colors));
    rows.dots.push_back(first ? 0 : -1);
    rows.kinds.push_back(!first              ? rkChild
                         : g.first == g.last ? rkPlain
                         : g.collapsed       ? rkCollapsed
                                             : rkExpanded);
    rows.actions.push_back(first ? credentialsAction : 0);
}

// The group of the tunnel that target i belongs to.
TGroup GroupOf(const TTargetInfoArray& all, size_t i, const TConnectionOptions& options) {
    TGroup g{i, i};
    while (g.first > 0 && all[g.first - 1].tid == all[i].tid) --g.first;
    while (g.last + 1 < all.size() && all[g.last + 1].tid == all[i].tid) ++g.last;
    g.collapsed = g.last > g.first && !options.expanded.contains(SortKey(all[g.first].customer));
    g.olderApp = TOlderApps(options.newestAppVersion)(all[g.first].appver);
    return g;
}

// Whether the two targets sit in the same place of the list: same tunnel, customer and target.
bool SamePlace(const TTargetInfo& a, const TTargetInfo& b) {
    return a.tid == b.tid && a.customer == b.customer && a.has == b.has && a.tname == b.tname;
}

// Whether the customers give every tunnel the same app details.
bool SameApps(const TTechCustomerArray& a, const TTechCustomerArray& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].appinfo != b[i].appinfo) return false;
    return true;
}

}  // namespace

// The reference points into slots_, which a later call may reallocate, so copy the text before
// asking for another slot. If a slot passes to a different target, the changed value causes the
// text to be formatted again.
const std::string& TByteTexts::Get(size_t slot, int64_t bytes) {
    // The empty text marks a slot as not yet formatted, so even a first count equal to the filler
    // -1 gets its text.
    if (slot >= slots_.size()) slots_.resize(slot + 1, {-1, std::string()});
    auto& [value, text] = slots_[slot];
    if (value != bytes || text.empty()) {
        value = bytes;
        text = FormatBytes(bytes);
    }
    return text;
}

TConnectionList BuildConnectionList(const TViewState& state, const TConnectionOptions& options,
                                    TAppInfoCache& appInfos, TByteTexts& byteTexts) {
    const TTargetInfoArray& all = state.targets;
    TConnectionList list;
    std::vector<TGroup> groups = TunnelGroups(all);
    list.connectedCount = static_cast<int>(groups.size());

    // A tunnel belongs to one customer, so filtering whole groups keeps the target order.
    TOlderApps olderApp(options.newestAppVersion);
    std::erase_if(groups, [&](TGroup& g) {
        const std::string name = SortKey(all[g.first].customer);
        g.collapsed = g.last > g.first && !options.expanded.contains(name);
        g.olderApp = olderApp(all[g.first].appver);
        return !options.filter.empty() && name.find(options.filter) == std::string::npos;
    });

    const TCustomerIndex customers = IndexCustomers(state.customers);
    TKvnMatrix firstRows;
    firstRows.reserve(groups.size());
    for (const TGroup& g : groups)
        firstRows.push_back(
            FirstRow(all[g.first], g, AppText(all[g.first], customers, appInfos), options.today));

    const int credentialsAction = CredentialsAction(state);
    for (int32_t index : SortOrder(firstRows, options.sort)) {
        const TGroup& g = groups[static_cast<size_t>(index)];
        const size_t last = g.collapsed ? g.first : g.last;
        for (size_t i = g.first; i <= last; ++i) {
            TKvnStrings row = i == g.first ? std::move(firstRows[static_cast<size_t>(index)]) : TKvnStrings();
            AddTargetRow(list.rows, all, g, i, std::move(row), credentialsAction, byteTexts);
            list.targets.push_back(static_cast<int32_t>(i));
        }
    }
    return list;
}

bool ChangedConnectionRows(const TViewState& before, const TViewState& after,
                           const TConnectionOptions& options, const std::vector<int32_t>& shown,
                           const TKvnMatrix& shownTexts, TAppInfoCache& appInfos, TByteTexts& byteTexts,
                           TChangedRows& changed) {
    const TTargetInfoArray& all = after.targets;
    if (all.size() != before.targets.size() || CredentialsAction(after) != CredentialsAction(before) ||
        !SameApps(before.customers, after.customers))
        return false;
    // Copies of the same revision hold the same targets and ports.
    if (after.revisions.targets >= 0 && after.revisions.targets == before.revisions.targets) return true;
    std::vector<size_t> targets;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == before.targets[i]) continue;
        if (!SamePlace(all[i], before.targets[i])) return false;
        targets.push_back(i);
    }
    if (targets.empty()) return true;
    std::vector<int32_t> rowOf(all.size(), -1);
    for (size_t row = 0; row < shown.size(); ++row) {
        const size_t target = static_cast<size_t>(shown[row]);
        if (target >= all.size()) return false;
        rowOf[target] = static_cast<int32_t>(row);
    }
    const TCustomerIndex customers = IndexCustomers(after.customers);
    for (size_t i : targets) {
        const int32_t row = rowOf[i];
        if (row < 0) continue;  // collapsed or filtered out
        const TGroup g = GroupOf(all, i, options);
        TKvnStrings texts;
        if (i == g.first) {
            texts = FirstRow(all[i], g, AppText(all[i], customers, appInfos), options.today);
            // A changed sort key may move the group: that needs the whole list.
            if (SortTextChanged(options.sort, shownTexts[static_cast<size_t>(row)], texts)) return false;
        }
        AddTargetRow(changed.rows, all, g, i, std::move(texts), CredentialsAction(after), byteTexts);
        changed.at.push_back(row);
    }
    return true;
}

}  // namespace kvn
