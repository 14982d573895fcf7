// The server state: applying "state" messages and handing copies to the views.
#include "kvnnet/asciitext.h"
#include "kvnupdate/policyjson.h"
#include "techclient/jsonread.h"
#include "techclient/stateparse.h"
#include "techclient/techclient.h"
#include "techclient/techforward.h"

namespace kvn {

void TTechClient::ApplyPolicy(const nlohmann::json& value) {
    if (!value.is_object()) return;
    const TPolicy policy = PolicyFromJson(value);
    std::lock_guard lock(dataLock_);
    policy_ = policy;
}

void TTechClient::ApplyState(const nlohmann::json& state) {
    TTargetInfoArray targets = ParseList(state, "rows", &ParseTarget);
    TTechCustomerArray customers = ParseList(state, "customers", &ParseCustomer);
    TPairInfoArray pairs = ParseList(state, "pairs", &ParsePair);
    TTechUserArray users = ParseList(state, "users", &ParseUser);
    if (const nlohmann::json* policy = JObject(state, "policy")) ApplyPolicy(*policy);
    const nlohmann::json* appList = JArray(state, "apps");
    TUpdateFileArray apps = appList ? ParseApps(*appList) : TUpdateFileArray();
    TForwardList started, stopping;
    {
        std::lock_guard lock(dataLock_);
        apps_ = std::move(apps);
        users_ = std::move(users);
        openTargets_ = std::move(targets);
        customers_ = std::move(customers);
        pairs_ = std::move(pairs);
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

// With dataLock_ held: the open targets with the local ports of their forwards.
TTargetInfoArray TTechClient::TargetsWithPorts() const {
    if (!loggedIn_) return {};
    TTargetInfoArray targets = openTargets_;
    for (size_t row = 0; row < targets.size() && row < rowPorts_.size(); ++row) {
        TTargetInfo& t = targets[row];
        if (!t.has) continue;
        t.lport = rowPorts_[row].first;
        if (t.pport != 0) t.pport = rowPorts_[row].second;
    }
    return targets;
}

TTargetInfoArray TTechClient::GetTargets() const {
    std::lock_guard lock(dataLock_);
    return TargetsWithPorts();
}

TTechLists TTechClient::GetLists() const {
    TTechLists lists;
    std::lock_guard lock(dataLock_);
    lists.targets = TargetsWithPorts();
    lists.customers = customers_;
    lists.pairs = pairs_;
    lists.role = role_;
    lists.credRight = credRight_;
    lists.cfgRight = cfgRight_;
    return lists;
}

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
