#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/socket.h"

namespace kvn::dev {

class TDevServer;

// The control interface for tests and demos: one JSON object per line in, one JSON object per
// line out ({"ok":true,...} or {"ok":false,"error":...}). Commands ("cmd"):
//   pair {customer, code?, peer?, number?}      a pairing request arrives (code: random when absent)
//   connect {customer} / disconnect {customer}  a customer's app connects or goes away
//   account {user, pass, role?, totp?}          a new account ("tech" unless role is "admin");
//                                               with totp the reply carries its secret
//   notice {text, ok?, user?}                   a "result" to logged-in technicians
//   log {text}                                  a server log line
//   silent {on}                                 stop (or resume) sending anything to technicians
//   bad-frame {user?}                           one frame that fails the channel check
//   drop {user?}                                end technician connections
//   status                                      address, fingerprint, set-up code, who is logged in
//   zk-mode {mode}                              zero knowledge "off", "init" or "none" (not from or to "on")
//   cred-right {user, right}                    an account's right on the credential vault (0, 1, 2)
//   cred-store {customer, text}                 overwrites a stored credential text exactly as given
//   zk-wrapped {pub, wrapped}                   overwrites a PC's wrapped data key exactly as given
//   vault                                       the credential vault as stored
//   custlog-add {customer, cid?, ts?, kind?, user?, text?}  an entry of the customer log at ts (ms)
//   custlog-purge                               drops the entries older than the retention now
//   custlog-delay {ms}                          the next "custlog" answer waits ms (up to 60 s)
//   quit                                        end the program
// and the commands for the server settings and the proxy (ServerSettingsCommands).
class TControl {
  public:
    explicit TControl(TDevServer& server) : server_(server) {}

    std::string Execute(const std::string& line);

  private:
    nlohmann::json Run(const nlohmann::json& command);

    TDevServer& server_;
};

// Control commands of the server settings and the built-in proxy:
//   lan-direct {on}                             the next login-ok says "lanDirect": true (once)
//   proxy {set}                                 members replacing those of the proxy's state and
//                                               status (null removes one; "failPath" fails a path)
//   proxy-unsupported                           the proxy is not supported here
//   proxy-fail {domain}                         a switch-over to that domain fails its self-test
using TControlCommand = nlohmann::json (*)(TDevServer& server, const nlohmann::json& command);
const std::map<std::string, TControlCommand>& ServerSettingsCommands();

// Serves control lines on one connection of the control port until it ends. The first line must
// be the server's control token; a connection without it gets one refusal and is closed.
void ServeControlConnection(TDevServer& server, TSocket socket);

}  // namespace kvn::dev
