#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "kvnlang/filltext.h"
#include "techclient/records.h"

namespace kvn {

// Texts about a customer that the connections, customers and maintenance views share. Fixed
// pieces are translated here; values from the server stay as they are.

// The member Key of a JSON object text when it is a string, number or boolean ("true"/"false");
// empty for anything else, including text that is not JSON.
std::string JsonText(const std::string& json, const std::string& key);

// The values the views read from a customer's app info, parsed once.
struct TAppInfo {
    bool known = false;  // the app sent an app info (apps before 1.10.0 do not)
    std::string product, branch, apbranch, arch, upd, why, pbxsignal, services, apps;
};
TAppInfo ParseAppInfo(const std::string& json);

// Parsed app infos by their text: every tick brings the same few texts again.
class TAppInfoCache {
  public:
    // Valid until the next call.
    const TAppInfo& Get(const std::string& json);

  private:
    std::unordered_map<std::string, TAppInfo> parsed_;
};

// "Prüfcode 123 456", or "Seriennummer …" for a PBX of the devices registration ("SN:…").
std::string FormatCheckCode(const std::string& code);

// App version, then " · " and the branch when one is known (with the architecture in brackets).
std::string AppVersionText(const std::string& appver, const TAppInfo& info);

// Version is older than the newest app version known (both not empty).
bool IsOlderApp(const std::string& version, const std::string& newest);

// IsOlderApp for a whole list: thousands of customers run a handful of versions, each compared once.
class TOlderApps {
  public:
    explicit TOlderApps(std::string newest) : newest_(std::move(newest)) {}
    bool operator()(const std::string& version);

  private:
    std::string newest_;
    std::unordered_map<std::string, bool> known_;
};

// The newest of all customers' app versions and offered versions; empty when none is known.
std::string NewestAppVersion(const TTechCustomerArray& customers);

// The server offers an app update for this customer.
bool CanUpdateApp(const TTechCustomer& customer, const TAppInfo& info);

// "Websocket ✓ · PBXSignal ✓ · Services ✗ · apps ✓" from the ticks of the app object.
std::string AppObjectText(const TAppInfo& info);

// Whether and how the app can be updated, with the last update note.
std::string UpdateStateText(const TTechCustomer& customer, const TAppInfo& info);

// "IP0011" etc. from the hardware number inside the PBX version text; "unbekannt" when none.
std::string PbxTypeName(const std::string& pbx);

// The tunnel's kind in the connections list ("" for unknown modes).
std::string TunnelModeText(const std::string& mode);
// The operating mode in the customers list ("–" when empty).
std::string CustomerModeText(const std::string& mode);
// The operating mode in the detail panel, translated.
std::string DetailModeText(const std::string& mode);

// "hh:nn:ss" when the time is on the given day (days since 1970), else "dd.mm. hh:nn".
std::string SinceText(TLocalTime since, int64_t today);
// "dd.mm.yyyy hh:nn".
std::string DateTimeText(TLocalTime time);
// Today as days since 1970 on the local wall clock.
int64_t LocalToday();

}  // namespace kvn
