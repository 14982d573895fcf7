#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kvn::dev {

// The demo world: customers with their targets (web interfaces reachable at the customer) and
// pairing requests waiting for approval. Read from a scenario file or built in.

struct TScenarioTarget {
    std::string name;
    std::string host;  // the demo host name the customer's web proxy knows it by
    int port = 80;     // the target's port at the customer
};

struct TScenarioCustomer {
    std::string cid;
    std::string name;
    std::string mode = "perm";  // "perm", "dialin", "devices" or "off"
    std::string number;         // dial-in number
    std::string pbx;            // firmware text of the PBX
    std::string appver;
    std::string appinfo;               // JSON object text as the app reports it; empty when unknown
    std::string url;                   // the server address the app uses
    std::string applatest, apptarget;  // the newest app on offer for it and its branch
    std::string appcfg;                // the app's settings (JSON object text); empty: not reported
    std::string peer;                  // the address the app connects from
    bool connected = true;
    bool proxy = false;  // the app offers a web proxy
    bool secure = true;
    bool callerCheck = false;
    std::vector<TScenarioTarget> targets;
};

struct TScenarioPair {
    std::string customer;
    std::string code;  // six digits, or "SN:" and a serial number
    std::string peer;
    std::string number;
    bool replaces = false;
};

struct TScenario {
    std::vector<TScenarioCustomer> customers;
    std::vector<TScenarioPair> pairs;
    std::string zkMode;  // "zk": the vault's zero-knowledge mode to start in; empty: as saved
};

// Reads a scenario document. Besides "customers" and "pairs" it may ask for generated customers,
// "generate": {"customers": N, "targets": M} (large worlds for benchmarks). False with an English
// error naming the first unusable member.
bool ParseScenario(const nlohmann::json& doc, TScenario& scenario, std::string& error);

// The same document form (generated customers written out one by one).
nlohmann::json ScenarioToJson(const TScenario& scenario);

// The demo world used when no scenario is given.
TScenario BuiltInDemoScenario();

}  // namespace kvn::dev
