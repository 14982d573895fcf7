/*
 * Turns a copy of the client state into grid rows without touching the grid itself. Targets are
 * grouped by tunnel, groups are filtered and flagged, a first row is built for each remaining
 * group, and those rows are sorted before the further targets are added below them. The row lists
 * and the target indexes grow together, so one row number fits them all. Byte texts and parsed app
 * infos live in caches that the caller passes in again on the next build.
 */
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
    // Taken before the filter removes groups, so a search does not change the number of connected
    // customers.
    list.connectedCount = static_cast<int>(groups.size());

    // A tunnel belongs to one customer, so filtering whole groups keeps the target order.
    TOlderApps olderApp(options.newestAppVersion);
    // The same pass sets the flags that FirstRow and the row loop read later, so it must run
    // before both.
    std::erase_if(groups, [&](TGroup& g) {
        const std::string name = SortKey(all[g.first].customer);
        // A group with a single target has nothing to hide and is never collapsed, whether or not
        // its customer is in the expanded set.
        g.collapsed = g.last > g.first && !options.expanded.contains(name);
        g.olderApp = olderApp(all[g.first].appver);
        return !options.filter.empty() && name.find(options.filter) == std::string::npos;
    });

    std::unordered_map<std::string, const TTechCustomer*> customers;
    // The pointers refer into state.customers and are used only during this call. If two names
    // give the same key, emplace keeps the first.
    for (const TTechCustomer& c : state.customers) customers.emplace(SortKey(c.name), &c);
    TKvnMatrix firstRows;
    firstRows.reserve(groups.size());
    for (const TGroup& g : groups) {
        const TTargetInfo& t = all[g.first];
        const auto customer = customers.find(SortKey(t.customer));
        // A customer missing from the state's list still shows the plain version its tunnel
        // reported.
        const std::string app = customer == customers.end()
                                    ? t.appver
                                    : AppVersionText(t.appver, appInfos.Get(customer->second->appinfo));
        firstRows.push_back(FirstRow(t, g, app, options.today));
    }

    const int credentialsAction = state.isAdmin || state.credRight > 0 ? 1 : 0;
    TGridRows& rows = list.rows;
    // The sort works on first rows, so a group moves as a whole and its further targets stay below
    // it in state order. The index counts in groups and firstRows alike, which is why both must
    // keep the same order.
    for (int32_t index : SortOrder(firstRows, options.sort)) {
        const TGroup& g = groups[static_cast<size_t>(index)];
        const size_t last = g.collapsed ? g.first : g.last;
        for (size_t i = g.first; i <= last; ++i) {
            const TTargetInfo& t = all[i];
            const bool first = i == g.first;
            TKvnStrings row;
            if (first) {
                // The move empties this entry of firstRows, so it relies on the sort order naming
                // a group once.
                row = std::move(firstRows[static_cast<size_t>(index)]);
            } else {
                row.resize(ccCount);
                row[ccTarget] = "└  " + t.tname;
            }
            FillTargetColumns(t, i, byteTexts, row);
            rows.texts.push_back(std::move(row));
            // Rows without a special colour get an empty vector instead of one entry per column.
            std::vector<QColor> colors;
            if (first && (!t.secure || g.olderApp)) {
                colors.resize(ccCount);
                if (!t.secure) colors[ccKind] = kInsecureText;
                if (g.olderApp) colors[ccApp] = kOlderAppText;
            }
            rows.colors.push_back(std::move(colors));
            rows.dots.push_back(first ? 0 : -1);
            // The order of the tests matters: a child row is recognised first, then a lone target,
            // and only groups with several targets become collapsed or expanded.
            rows.kinds.push_back(!first              ? rkChild
                                 : g.first == g.last ? rkPlain
                                 : g.collapsed       ? rkCollapsed
                                                     : rkExpanded);
            rows.actions.push_back(first ? credentialsAction : 0);
            // Stores the position in the state, not in the grid, so the view can get from a sorted
            // and filtered row back to its target.
            list.targets.push_back(static_cast<int32_t>(i));
        }
    }
    return list;
}

}  // namespace kvn
