#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace kvn::dev {

class TTechSession;

// One function per message type a technician sends. Handlers answer through the session; a
// json exception thrown by one is answered with "error".
using THandler = void (*)(TTechSession& session, const nlohmann::json& message);

struct THandlerEntry {
    THandler handler = nullptr;
    bool needsLogin = true;
};

class THandlerTable {
  public:
    void Add(const std::string& type, THandler handler, bool needsLogin = true) {
        entries_[type] = {handler, needsLogin};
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

// A member of the request of the named type; when it is missing or of another type, an "error"
// naming the request goes back and the result is false.
bool RequireInt(TTechSession& session, const nlohmann::json& message, const char* key, int32_t& value);
bool RequireText(TTechSession& session, const nlohmann::json& message, const char* key, std::string& value);

}  // namespace kvn::dev
