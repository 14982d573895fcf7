/*
 * Turns a JSON scenario into customers and pairs and writes such a scenario back as JSON.
 * ParseScenario works in stages on a scenario of its own: listed customers, pairs, generated
 * customers, then numbering and the name check over all customers. One error string is shared by
 * every stage; it keeps the first problem, stops the loops and decides the result. The built-in
 * demo takes the same path through the parser, so it obeys the same rules as a supplied document.
 */
#include "devserver/store/scenario.h"

#include "devserver/store/asciitext.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace kvn::dev {

namespace {

using nlohmann::json;

// Together the two limits allow at most 50000 generated targets, and five digits are enough for
// each customer's number.
constexpr int kMaxGeneratedCustomers = 10000;
constexpr int kMaxGeneratedTargets = 5;

// Reads members of one object with their types checked; the first problem is kept in error.
class TReader {
  public:
    // The object and the error string are held by reference and must outlive the reader. Several
    // readers can share one error string, which is how a problem in a target ends the reading of
    // the whole document.
    TReader(const json& obj, std::string where, std::string& error)
        : obj_(obj), where_(std::move(where)), error_(error) {}

    // An absent member leaves the field as it was, so the defaults are those of the struct. A JSON
    // null is present and counts as a wrong type.
    void Text(const char* key, std::string& field) {
        if (const json* v = Member(key, json::value_t::string)) field = v->get<std::string>();
    }
    void Flag(const char* key, bool& field) {
        if (const json* v = Member(key, json::value_t::boolean)) field = v->get<bool>();
    }
    void Number(const char* key, int& field, int low, int high) {
        const json* v = Member(key, json::value_t::number_integer);
        if (v == nullptr) return;
        // Compared as 64 bits before narrowing: 4294967376 would become port 80 if it were cast to
        // a 32-bit int first. Unsigned values beyond the int64_t range turn negative, and the
        // limits used here, none below 0, refuse them too.
        int64_t n = v->get<int64_t>();
        if (n < low || n > high)
            return Fail(key, "must be from " + std::to_string(low) + " to " + std::to_string(high));
        field = static_cast<int>(n);
    }
    // Any JSON object, kept as its text.
    void ObjectText(const char* key, std::string& field) {
        auto it = obj_.find(key);
        if (it == obj_.end()) return;
        if (!it->is_object()) return Fail(key, "must be an object");
        // Even an empty object gives "{}", so an empty field means that the member was absent;
        // CustomerToJson relies on this.
        field = it->dump();
    }
    // After a wrong type the field may be empty as well, but Fail keeps the earlier and more exact
    // message.
    void Require(const char* key, const std::string& value) {
        if (value.empty()) Fail(key, "is missing or empty");
    }
    void Fail(const char* key, const std::string& what) {
        // A full message reads: customer 2 target 1: "port" must be from 1 to 65535.
        if (error_.empty()) error_ = where_ + ": \"" + key + "\" " + what;
    }

  private:
    const json* Member(const char* key, json::value_t type) {
        auto it = obj_.find(key);
        if (it == obj_.end()) return nullptr;
        // The JSON library stores a parsed non-negative integer as unsigned, so a plain 80 would
        // fail a test for number_integer alone. 80.0 is a float and stays refused.
        bool ok = it->type() == type || (type == json::value_t::number_integer && it->is_number_unsigned());
        if (!ok) {
            Fail(key, "has the wrong type");
            return nullptr;
        }
        return &*it;
    }

    const json& obj_;
    std::string where_;
    std::string& error_;
};

void ReadTarget(const json& item, const std::string& where, TScenarioTarget& t, std::string& error) {
    TReader r(item, where, error);
    r.Text("name", t.name);
    r.Text("host", t.host);
    r.Number("port", t.port, 1, 65535);
    r.Require("name", t.name);
    r.Require("host", t.host);
    // Lower-cased before ReadCustomer compares the hosts, so "PBX.demo" and "pbx.demo" count as
    // the same one.
    t.host = LowerAscii(t.host);
}

void ReadCustomer(const json& item, const std::string& where, TScenarioCustomer& c, std::string& error) {
    TReader r(item, where, error);
    r.Text("cid", c.cid);
    r.Text("name", c.name);
    r.Text("mode", c.mode);
    r.Text("number", c.number);
    r.Text("pbx", c.pbx);
    r.Text("appver", c.appver);
    r.ObjectText("appinfo", c.appinfo);
    r.Text("url", c.url);
    r.Text("applatest", c.applatest);
    r.Text("apptarget", c.apptarget);
    r.ObjectText("appcfg", c.appcfg);
    r.Text("peer", c.peer);
    r.Flag("connected", c.connected);
    r.Flag("proxy", c.proxy);
    r.Flag("secure", c.secure);
    r.Flag("callerCheck", c.callerCheck);
    r.Require("name", c.name);
    // Tests the field and not the member, so a mode left out passes only if the struct's default
    // is one of these four.
    if (c.mode != "perm" && c.mode != "dialin" && c.mode != "devices" && c.mode != "off")
        r.Fail("mode", "must be perm, dialin, devices or off");
    auto targets = item.find("targets");
    // A customer without targets is valid; the list just stays empty.
    if (targets == item.end()) return;
    if (!targets->is_array()) return r.Fail("targets", "must be an array");
    std::set<std::string> hosts;
    // An error from the fields above also ends this loop before its first round.
    for (size_t i = 0; i < targets->size() && error.empty(); ++i) {
        const json& t = (*targets)[i];
        std::string at = where + " target " + std::to_string(i + 1);
        if (!t.is_object()) return r.Fail("targets", "must hold objects");
        TScenarioTarget target;
        ReadTarget(t, at, target, error);
        // insert reports false for a host already in the set, which is new for each customer: two
        // customers may share a host, one customer may not list it twice.
        if (!hosts.insert(target.host).second) r.Fail("targets", "name the host " + target.host + " twice");
        c.targets.push_back(std::move(target));
    }
}

// The customer is not looked up among the listed ones: the demo's pair names one that has no entry
// there.
void ReadPair(const json& item, const std::string& where, TScenarioPair& p, std::string& error) {
    TReader r(item, where, error);
    r.Text("customer", p.customer);
    r.Text("code", p.code);
    r.Text("peer", p.peer);
    r.Text("number", p.number);
    r.Flag("replaces", p.replaces);
    r.Require("customer", p.customer);
    r.Require("code", p.code);
}

// The pattern must hold exactly one int conversion; results longer than 63 characters are cut.
std::string Numbered(const char* pattern, int n) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, n);
    return text;
}

// Builds customers from their index alone, so the same counts give the same data each time. For i
// = 8: cid "G-00008", mode "devices" (8 % 3 = 2), not connected (8 % 4 = 0), and a peer ending in
// 9. These entries bypass TReader, so the values set here must keep its rules themselves.
void Generate(int customers, int targets, TScenario& scenario) {
    static const char* const kModes[] = {"perm", "dialin", "devices"};
    for (int i = 1; i <= customers; ++i) {
        TScenarioCustomer c;
        c.cid = Numbered("G-%05d", i);
        c.name = Numbered("Kunde %05d", i);
        c.mode = kModes[i % 3];
        c.number = Numbered("+49 30 %07d", i);
        c.pbx = "13r3 sr12 [13.4711/131917/600]";
        c.appver = "1.12.3";
        // The last part runs from 1 to 250 and stays a valid octet; peers repeat after 250
        // customers.
        c.peer = Numbered("198.51.100.%d", i % 250 + 1);
        c.connected = i % 4 != 0;
        c.proxy = true;
        // Customer 8's first target becomes "t1.kunde-00008.demo", in lower case as ReadTarget
        // would leave it.
        std::string slug = Numbered("kunde-%05d.demo", i);
        for (int t = 1; t <= targets; ++t)
            c.targets.push_back({t == 1 ? "PBX" : Numbered("Ziel %d", t), Numbered("t%d.", t) + slug, 80});
        scenario.customers.push_back(std::move(c));
    }
}

json TargetToJson(const TScenarioTarget& t) {
    return {{"name", t.name}, {"host", t.host}, {"port", t.port}};
}

json CustomerToJson(const TScenarioCustomer& c) {
    json targets = json::array();
    for (const auto& t : c.targets) targets.push_back(TargetToJson(t));
    json out = {{"cid", c.cid},       {"name", c.name},     {"mode", c.mode},
                {"number", c.number}, {"pbx", c.pbx},       {"appver", c.appver},
                {"url", c.url},       {"peer", c.peer},     {"connected", c.connected},
                {"proxy", c.proxy},   {"secure", c.secure}, {"callerCheck", c.callerCheck},
                {"targets", targets}};
    // The text came from dump() in ObjectText or is empty, so for a parsed scenario this gives
    // back the object that was read.
    if (!c.appinfo.empty()) out["appinfo"] = json::parse(c.appinfo, nullptr, false);
    // Both members depend on applatest; an apptarget alone is not written.
    if (!c.applatest.empty()) out.update({{"applatest", c.applatest}, {"apptarget", c.apptarget}});
    if (!c.appcfg.empty()) out["appcfg"] = json::parse(c.appcfg, nullptr, false);
    return out;
}

}  // namespace

bool ParseScenario(const json& doc, TScenario& scenario, std::string& error) {
    // An empty error means success throughout, so a message left by an earlier call would stop the
    // loops and fail this one.
    error.clear();
    TScenario parsed;
    if (!doc.is_object()) {
        error = "a scenario must be a JSON object";
        return false;
    }
    TReader top(doc, "scenario", error);
    top.Text("zk", parsed.zkMode);
    auto customers = doc.find("customers");
    if (customers != doc.end() && !customers->is_array()) top.Fail("customers", "must be an array");
    // The end test comes first because an end iterator must not be dereferenced. A member that is
    // not an array has set the error already.
    for (size_t i = 0;
         customers != doc.end() && customers->is_array() && i < customers->size() && error.empty(); ++i) {
        // Positions in messages count from 1, as a reader of the document would.
        std::string where = "customer " + std::to_string(i + 1);
        if (!(*customers)[i].is_object()) {
            error = where + " is not an object";
            break;
        }
        TScenarioCustomer c;
        ReadCustomer((*customers)[i], where, c, error);
        parsed.customers.push_back(std::move(c));
    }
    auto pairs = doc.find("pairs");
    if (pairs != doc.end() && !pairs->is_array()) top.Fail("pairs", "must be an array");
    for (size_t i = 0; pairs != doc.end() && pairs->is_array() && i < pairs->size() && error.empty(); ++i) {
        std::string where = "pair " + std::to_string(i + 1);
        if (!(*pairs)[i].is_object()) {
            error = where + " is not an object";
            break;
        }
        TScenarioPair p;
        ReadPair((*pairs)[i], where, p, error);
        parsed.pairs.push_back(std::move(p));
    }
    if (auto gen = doc.find("generate"); gen != doc.end() && error.empty()) {
        if (!gen->is_object()) {
            top.Fail("generate", "must be an object");
        } else {
            // An empty "generate" object adds no customers; {"customers": 3} adds three with one
            // target each.
            int count = 0, targets = 1;
            TReader r(*gen, "generate", error);
            r.Number("customers", count, 0, kMaxGeneratedCustomers);
            r.Number("targets", targets, 0, kMaxGeneratedTargets);
            // Generated customers go behind the listed ones and have to be there before the
            // numbering and the name check below.
            if (error.empty()) Generate(count, targets, parsed);
        }
    }
    // Covers listed and generated customers together: a listed "kunde 00001" collides with the
    // generated "Kunde 00001".
    std::set<std::string> names;
    for (size_t i = 0; i < parsed.customers.size() && error.empty(); ++i) {
        TScenarioCustomer& c = parsed.customers[i];
        // The number is the position in the whole list: a third customer without a cid gets
        // "K-00003", even if the first two brought their own.
        if (c.cid.empty()) c.cid = Numbered("K-%05d", static_cast<int>(i) + 1);
        if (!names.insert(LowerAscii(c.name)).second)
            error = "the customer name \"" + c.name + "\" occurs twice";
    }
    // Up to here only parsed was changed, so after a failure the caller's scenario is as before.
    if (!error.empty()) return false;
    scenario = std::move(parsed);
    return true;
}

json ScenarioToJson(const TScenario& scenario) {
    json customers = json::array(), pairs = json::array();
    // Customers filled in by "generate" are written out like listed ones; the output holds the
    // entries and not the request that made them.
    for (const auto& c : scenario.customers) customers.push_back(CustomerToJson(c));
    for (const auto& p : scenario.pairs)
        pairs.push_back({{"customer", p.customer},
                         {"code", p.code},
                         {"peer", p.peer},
                         {"number", p.number},
                         {"replaces", p.replaces}});
    return {{"customers", customers}, {"pairs", pairs}};
}

TScenario BuiltInDemoScenario() {
    // In the raw string \n stays two characters, and the JSON parser turns it into the line break
    // between the target lines of appcfg.
    static const char* const kDemo = R"json({
  "customers": [
    {"cid": "K-1001", "name": "Autohaus Berger", "mode": "perm", "number": "+49 7031 555100",
     "pbx": "13r3 sr12 [13.4711/131917/800]", "appver": "1.12.3", "peer": "203.0.113.10",
     "appinfo": {"product": "IP811", "pbxsignal": true, "services": true, "apps": true, "upd": true, "branch": "13r3"},
     "url": "wss://kvn.example.net/kvn", "connected": true, "proxy": true, "callerCheck": true,
     "applatest": "1.12.4", "apptarget": "13r3",
     "appcfg": {"mode": "perm", "targets": "PBX = 192.168.10.2:80\nGateway = 192.168.10.3:80", "number": "+49 7031 555100",
                "hw": "kvn-berger", "callerCheck": true, "callers": "+49 7031 555101", "maxHours": 4},
     "targets": [{"name": "PBX", "host": "pbx.berger.demo", "port": 80},
                 {"name": "Gateway", "host": "gw.berger.demo", "port": 80}]},
    {"cid": "K-1002", "name": "Praxis Dr. Lange", "mode": "dialin", "number": "+49 711 4477012",
     "pbx": "13r2 sr9 [13.3210/131704/600]", "appver": "1.11.0", "peer": "198.51.100.44",
     "appinfo": {"product": "IP411", "pbxsignal": true, "services": true, "apps": false, "upd": false,
                 "branch": "13r2", "why": "Haken „apps“ am App-Objekt fehlt"},
     "url": "wss://kvn.example.net/kvn", "connected": true, "proxy": true,
     "applatest": "1.12.4", "apptarget": "13r2",
     "targets": [{"name": "PBX", "host": "pbx.lange.demo", "port": 80}]},
    {"cid": "K-1003", "name": "Stadtwerke Nordheim", "mode": "perm", "number": "+49 6133 90210",
     "pbx": "14r1 sr3 [14.1023/140210/1000]", "appver": "1.12.3", "peer": "192.0.2.77",
     "url": "wss://kvn.example.net/kvn", "connected": false, "proxy": true,
     "targets": [{"name": "PBX", "host": "pbx.swn.demo", "port": 80},
                 {"name": "Drucker", "host": "printer.swn.demo", "port": 8080}]},
    {"cid": "K-1004", "name": "Hotel Seeblick", "mode": "devices", "number": "",
     "pbx": "13r3 sr12 [13.4711/131917/0]", "appver": "", "peer": "203.0.113.200",
     "connected": true, "proxy": false,
     "targets": [{"name": "PBX", "host": "ipva.seeblick.demo", "port": 80}]},
    {"cid": "K-1005", "name": "Kanzlei Roth & Partner", "mode": "dialin", "number": "+49 221 3387700",
     "pbx": "13r3 sr10 [13.4509/131822/601]", "appver": "1.10.2", "peer": "",
     "connected": false, "proxy": false, "targets": []}
  ],
  "pairs": [
    {"customer": "Bäckerei Sommer", "code": "482913", "peer": "198.51.100.23", "number": "+49 89 2345678"}
  ]
})json";
    TScenario scenario;
    std::string error;
    // The result is not looked at: an edit of the text that breaks a rule returns a scenario
    // without entries, and one that breaks the JSON syntax makes parse throw.
    ParseScenario(json::parse(kDemo), scenario, error);
    return scenario;
}

}  // namespace kvn::dev
