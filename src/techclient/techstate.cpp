// The server state: applying "state" messages and handing copies to the views.
#include "kvnlang/asciitext.h"
#include "kvnupdate/policyjson.h"
#include "techclient/jsonread.h"
#include "techclient/stateparse.h"
#include "techclient/statereader.h"
#include "techclient/techclient.h"
#include "techclient/techforward.h"

namespace kvn {

// Parses before taking dataLock_, so readers are held up for the assignment alone. A value that is
// no object leaves the old policy in force.
void TTechClient::ApplyPolicy(const nlohmann::json& value) {
    if (!value.is_object()) return;
    const TPolicy policy = PolicyFromJson(value);
    std::lock_guard lock(dataLock_);
    policy_ = policy;
}

void TTechClient::ApplyState(const nlohmann::json& state) {
    stateParser_->Forget();  // the lists now are these, not those it read last
    ApplyState(ParseStateLists(state), state);
}

void TTechClient::ApplyState(TStateLists lists, const nlohmann::json& state) {
    if (const nlohmann::json* policy = JObject(state, "policy")) ApplyPolicy(*policy);
    const nlohmann::json* appList = JArray(state, "apps");
    TUpdateFileArray apps = appList ? ParseApps(*appList) : TUpdateFileArray();
    TForwardList started, stopping;
    {
        std::lock_guard lock(dataLock_);
        apps_ = std::move(apps);
        // Only the records that differ are swapped in, so the ones they replace are freed after the
        // lock. A state that repeats the lists leaves the views' key alone: they have nothing to redo.
        UpdateList(users_, lists.users, lists.changes, &TStateChanges::users);
        if (UpdateList(openTargets_, lists.targets, lists.changes, &TStateChanges::targets))
            ++listsRevisions_.targets;
        if (UpdateList(customers_, lists.customers, lists.changes, &TStateChanges::customers))
            ++listsRevisions_.customers;
        if (UpdateList(pairs_, lists.pairs, lists.changes, &TStateChanges::pairs)) ++listsRevisions_.pairs;
        techs_ = JInt(state, "techs");
        techUrl_ = TrimBlanksAndControls(JStr(state, "techUrl"));
        custlogDays_ = JInt(state, "custlogDays", -1);
        serverName_ = TrimBlanksAndControls(JStr(state, "serverName"));
        serverNameOwn_ = TrimBlanksAndControls(JStr(state, "serverNameOwn"));
        if (auto lang = state.find("serverLang"); lang != state.end() && lang->is_string())
            serverLang_ = TrimBlanksAndControls(lang->get<std::string>());
        if (const nlohmann::json* stats = JObject(state, "stats")) ParseStats(*stats, stats_);
        if (const nlohmann::json* proxy = JObject(state, "proxy")) proxy_ = ParseProxy(*proxy);
        // Only text lines: turning any other element into text would walk a structure of the
        // server's making on this thread's small stack.
        if (const nlohmann::json* log = JArray(state, "log"))
            for (const nlohmann::json& line : *log)
                if (line.is_string()) serverLog_.Push(line.get<std::string>());
        SyncForwards(started, stopping);  // in the same hold, so that no copy shows rows without their ports
    }
    PassForwards(started, stopping);
    ++statesApplied_;
}

// With dataLock_ held: the open targets with the local ports of their forwards, unless targets
// holds them already (revision says which it holds). Assigning over the old copy reuses its texts'
// storage.
void TTechClient::CopyTargetsWithPorts(TTargetInfoArray& targets, int64_t& revision) const {
    if (!loggedIn_) {
        targets.clear();
        revision = -1;
        return;
    }
    if (revision == listsRevisions_.targets) return;
    revision = listsRevisions_.targets;
    targets = openTargets_;
    for (size_t row = 0; row < targets.size() && row < rowPorts_.size(); ++row) {
        TTargetInfo& t = targets[row];
        if (!t.has) continue;
        t.lport = rowPorts_[row].first;
        if (t.pport != 0) t.pport = rowPorts_[row].second;
    }
}

TTargetInfoArray TTechClient::GetTargets() const {
    TTargetInfoArray targets;
    int64_t revision = -1;
    std::lock_guard lock(dataLock_);
    CopyTargetsWithPorts(targets, revision);
    return targets;
}

TTechLists TTechClient::GetLists() const {
    TTechLists lists;
    GetLists(lists);
    return lists;
}

void TTechClient::GetLists(TTechLists& lists) const {
    std::lock_guard lock(dataLock_);
    CopyTargetsWithPorts(lists.targets, lists.revisions.targets);
    if (lists.revisions.customers != listsRevisions_.customers) {
        lists.customers = customers_;
        lists.revisions.customers = listsRevisions_.customers;
    }
    if (lists.revisions.pairs != listsRevisions_.pairs) {
        lists.pairs = pairs_;
        lists.revisions.pairs = listsRevisions_.pairs;
    }
    lists.role = role_;
    lists.credRight = credRight_;
    lists.cfgRight = cfgRight_;
}

TTechListsKey TTechClient::ListsKey() const {
    TTechListsKey key;
    key.loggedIn = loggedIn_;
    key.credRight = credRight_;
    key.cfgRight = cfgRight_;
    std::lock_guard lock(dataLock_);
    key.revisions = listsRevisions_;
    key.role = role_;
    return key;
}

// Text and number are read in one hold, so they belong together. Dispatch raises the number with
// each message, so even an identical text counts as new.
void TTechClient::GetCustlog(std::string& raw, int32_t& seq) const {
    std::lock_guard lock(dataLock_);
    raw = custlogRaw_;
    seq = custlogSeq_;
}

void TTechClient::GetProxyStatus(std::string& raw, int32_t& seq) const {
    std::lock_guard lock(dataLock_);
    raw = proxyStatusRaw_;
    seq = proxyStatusSeq_;
}

}  // namespace kvn
