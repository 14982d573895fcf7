#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "devserver/demo/demoservices.h"
#include "devserver/store/scenario.h"

namespace kvn::dev {

// The customers' side of the server: customers with their targets and proxies, which of them are
// connected (a connected customer's app tunnel has a number, its tid), and the pairing requests.
// Targets and proxies carry service numbers (the "lport" and "pport" the technicians open).
// Changes made by technicians are saved in the data folder; connecting and disconnecting are not.
// Every operation is safe from any thread. Texts for technicians are German.
class TWorld {
  public:
    // Where the customers and pairings are saved.
    explicit TWorld(std::string path) : path_(std::move(path)) {}

    // Replaces everything with the scenario; false with an English error when the service
    // numbers run out.
    bool Load(const TScenario& scenario, int64_t now, std::string& error);
    // The saved world, as a scenario; false when there is none or it is unusable (error set then).
    bool ReadSaved(TScenario& scenario, std::string& error) const;
    bool Save() const;

    // Technician requests. On false, text says why; on true, what was done. closedTid is the
    // customer tunnel that went away (0 for none), so its tunnels can be closed.
    bool DisconnectTunnel(int32_t tid, std::string& text, int32_t& closedTid, std::string& customer);
    // approved: the pairing (its customer is the one made or taken over).
    bool ApprovePair(int32_t tid, int64_t now, std::string& text, int32_t& closedTid,
                     TScenarioPair& approved);
    bool DenyPair(int32_t tid, std::string& text);
    bool DeleteCustomer(const std::string& name, std::string& text, int32_t& closedTid);
    // Customer maintenance; the effects show in the next states. cfgText: the settings for the app
    // (JSON object text), empty for none. Rename gives the old and new name for what follows it.
    bool ConfigureCustomer(const std::string& name, const std::string& newName, const std::string& url,
                           const std::string& cfgText, int64_t now, std::string& text);
    bool RenameCustomer(const std::string& name, const std::string& newName, std::string& text);
    bool UpdateCustomerApp(const std::string& name, int64_t now, std::string& text);
    // name empty: every customer; url empty: the pending move is withdrawn.
    bool MoveCustomers(const std::string& name, const std::string& url, std::string& text);

    // Scripted events. AddPair gives the pairing's number.
    int32_t AddPair(const TScenarioPair& pair, int64_t now);
    bool SetConnected(const std::string& name, bool connected, int64_t now, std::string& text,
                      int32_t& closedTid);

    // The customer tunnel and customer name behind a service number, when that customer is
    // connected; false otherwise.
    bool FindOpenService(uint16_t id, int32_t& tid, std::string& customer) const;
    // What the demo services need to run a service number.
    bool DescribeService(uint16_t id, TServiceInfo& info) const;

    // The customers' names as stored, in order.
    std::vector<std::string> CustomerNames() const;
    // The stored spelling and number of the customer of that name (ASCII case aside); false when
    // there is none.
    bool FindCustomer(const std::string& name, std::string& storedName, std::string& cid) const;

    struct TStateParts {
        nlohmann::json rows = nlohmann::json::array();
        nlohmann::json customers = nlohmann::json::array();
        nlohmann::json pairs = nlohmann::json::array();
        int connected = 0;
    };
    // The state members "rows", "customers" and "pairs" as of now.
    TStateParts StateParts(int64_t now);

  private:
    struct TTarget {
        TScenarioTarget def;
        uint16_t id = 0;
        std::shared_ptr<TTargetCounters> counters = std::make_shared<TTargetCounters>();
    };
    struct TCustomer {
        TScenarioCustomer def;
        uint16_t proxyId = 0;
        int32_t tid = 0;  // 0: not connected
        int64_t since = 0;
        int64_t updated = 0;
        std::string otp;  // dial-in one-time PIN and when it runs out
        int64_t otpUntil = 0;
        std::vector<TTarget> targets;
        // Maintenance waiting for the app: a move, settings, an app update due at updateAt.
        std::string move;
        std::string pendingCfg;
        std::string cfgnote;
        std::string updnote;
        int64_t updateAt = 0;
    };
    bool RenameLocked(TCustomer& c, const std::string& newName, std::string& text);
    // What a connected demo app does with what waits for it.
    void AppTakesOverLocked(TCustomer& c, int64_t now);
    struct TPair {
        int32_t tid = 0;
        TScenarioPair def;
        int64_t since = 0;
    };

    bool AddCustomerLocked(TScenarioCustomer def, int64_t now, int32_t tid);
    TCustomer* FindCustomerLocked(const std::string& name);
    std::vector<TPair>::iterator FindPairLocked(int32_t tid);
    uint16_t NextServiceIdLocked();
    TScenario ScenarioLocked() const;
    bool SaveLocked() const;
    // Saves; when that fails, text tells the technician the change is not kept.
    void SaveOrSayLocked(std::string& text) const;

    const std::string path_;
    mutable std::mutex lock_;
    std::vector<TCustomer> customers_;
    std::vector<TPair> pairs_;
    uint32_t nextServiceId_ = 1;
    int32_t nextTid_ = 1;
    int nextCid_ = 1;
};

}  // namespace kvn::dev
