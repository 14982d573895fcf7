#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace kvn::dev {

class TDevServer;
class TTechSession;
enum class TFeature;

// One function per message type a technician sends. Handlers answer through the session; a
// json exception thrown by one is answered with "error".
using THandler = void (*)(TTechSession& session, const nlohmann::json& message);

struct THandlerEntry {
    THandler handler = nullptr;
    bool needsLogin = true;
    // Also served while the login asks for a new password or a second factor first.
    bool servedWhileNeed = false;
};

enum class TServed { LoggedIn, Always, AlsoWhileNeed };

class THandlerTable {
  public:
    void Add(const std::string& type, THandler handler, TServed served = TServed::LoggedIn) {
        entries_[type] = {handler, served != TServed::Always, served == TServed::AlsoWhileNeed};
    }
    const THandlerEntry* Find(const std::string& type) const {
        auto it = entries_.find(type);
        return it == entries_.end() ? nullptr : &it->second;
    }

  private:
    std::map<std::string, THandlerEntry> entries_;
};

// Every message type the server understands, built once.
const THandlerTable& ServerHandlers();

// The families of handlers, each in a file of its own.
void AddLoginHandlers(THandlerTable& table);
void AddTunnelHandlers(THandlerTable& table);
void AddRequestHandlers(THandlerTable& table);
void AddAccountHandlers(THandlerTable& table);
void AddOwnAccountHandlers(THandlerTable& table);
void AddSettingsHandlers(THandlerTable& table);
void AddProxyHandlers(THandlerTable& table);
void AddTransferHandlers(THandlerTable& table);
void AddMaintenanceHandlers(THandlerTable& table);
void AddVaultHandlers(THandlerTable& table);
void AddCustlogHandlers(THandlerTable& table);
void AddBackupHandlers(THandlerTable& table);

// Sends "login-ok" for the account, with what it must do first in "need", and completes the
// login (again, after a step that settled a need). passwordProblem: why the password typed at
// login breaks the policy, empty when it does not.
void AnswerLogin(TTechSession& session, const std::string& name, const std::string& passwordProblem);
// "me" with the account's second-factor flag to each of its connections.
void SendOwnFactor(TDevServer& server, const std::string& name);
// "me-cred" with the connection's rights on the credential vault.
void SendCredRights(TTechSession& session);
// "zk" with the zero-knowledge state as this connection's PC sees it (nothing in mode "none");
// ToAll: to every logged-in connection.
void SendZkStatus(TTechSession& session);
void SendZkStatusToAll(TDevServer& server);

// A member of the request of the named type; when it is missing or of another type, an "error"
// naming the request goes back and the result is false.
bool RequireInt(TTechSession& session, const nlohmann::json& message, const char* key, int32_t& value);
bool RequireText(TTechSession& session, const nlohmann::json& message, const char* key, std::string& value);

// An entry in the customer log of the customer of that name, by the session's user; nothing when
// there is no such customer.
void LogCustomerChange(TTechSession& session, const std::string& name, const std::string& text,
                       const char* kind = "aenderung");

// True for an administrator; anyone else gets the refusal as a failed "result".
bool AdminOnly(TTechSession& session, const char* refusal);
// True when the server's version offers the feature; otherwise the request is answered as an
// unknown one, as an older server does.
bool Offered(TTechSession& session, TFeature feature, const nlohmann::json& message);

}  // namespace kvn::dev
