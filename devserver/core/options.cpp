#include "devserver/core/options.h"

#include <charconv>

#include "platform/paths.h"

namespace kvn::dev {

namespace {

bool ReadNumber(const std::string& text, int low, int high, int& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, TDevOptions& options, bool& help,
                  std::string& error) {
    help = false;
    options.dataDir = AppDataDir("kvn-devserver");
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            continue;
        }
        if (arg == "--tls") {
            options.tls = true;
            continue;
        }
        static const char* const kWithValue[] = {
            "--listen", "--port",     "--data",         "--cert",
            "--key",    "--scenario", "--control-port", "--pbkdf2-iterations",
            "--tfa",    "--zk"};
        bool known = false;
        for (const char* name : kWithValue) known |= arg == name;
        if (!known) {
            error = "unknown option " + arg;
            return false;
        }
        if (i + 1 >= args.size()) {
            error = arg + " needs a value";
            return false;
        }
        const std::string& value = args[++i];
        int number = 0;
        if (arg == "--listen") {
            options.listen = value;
        } else if (arg == "--data") {
            options.dataDir = value;
        } else if (arg == "--cert") {
            options.cert = value;
        } else if (arg == "--key") {
            options.key = value;
        } else if (arg == "--scenario") {
            options.scenario = value;
        } else if (arg == "--tfa") {
            if (value != "off" && value != "optional" && value != "admin" && value != "all") {
                error = "--tfa needs off, optional, admin or all";
                return false;
            }
            options.freshTfa = value;
        } else if (arg == "--zk") {
            if (value != "off" && value != "init" && value != "none") {
                error = "--zk needs off, init or none";
                return false;
            }
            options.zkMode = value;
        } else if (arg == "--port" || arg == "--control-port") {
            if (!ReadNumber(value, 0, 65535, number)) {
                error = arg + " needs a port number from 0 to 65535";
                return false;
            }
            if (arg == "--port")
                options.port = static_cast<uint16_t>(number);
            else
                options.controlPort = number;
        } else {
            if (!ReadNumber(value, 1, kMaxPbkdf2Iterations, number)) {
                error =
                    "--pbkdf2-iterations needs a number from 1 to " + std::to_string(kMaxPbkdf2Iterations);
                return false;
            }
            options.pbkdf2Iterations = number;
        }
    }
    if (options.cert.empty() != options.key.empty()) {
        error = "--cert and --key go together";
        return false;
    }
    if (!options.cert.empty() && !options.tls) {
        error = "--cert and --key need --tls";
        return false;
    }
    if (options.dataDir.empty()) {
        error = "no data folder: give --data";
        return false;
    }
    return true;
}

std::string HelpText() {
    return R"(kvn-devserver - a development stand-in for the KVN-Server

It lets the KVN-Client be run, shown and tested on one machine: it speaks the technicians'
protocol, keeps accounts and customers in a data folder and runs demo customers' web interfaces
and web proxies on 127.0.0.1. It is NOT the production KVN-Server. It listens on loopback unless
told otherwise; do not expose it to a network.

Usage: kvn-devserver [options]

  --listen ADDR      IPv4 address to listen on (default 127.0.0.1)
  --port N           port for the technicians (default 8780; 0 picks a free one)
  --data DIR         data folder: server key, accounts, policy, customers
                     (default: kvn-devserver in $XDG_DATA_HOME or ~/.local/share)
  --tls              speak wss:// instead of ws://
  --cert FILE        with --tls: certificate chain (PEM)
  --key FILE         with --tls: private key (PEM); without --cert/--key a self-signed
                     certificate is made in the data folder
  --scenario FILE    demo customers and pairing requests (JSON); replaces the saved ones.
                     Without it the saved world is used, or the built-in demo on a fresh folder
  --control-port N   also take control lines on 127.0.0.1:N (0 picks a free one); each
                     connection first sends the control token line, then its commands
  --tfa MODE         second-factor mode of a fresh server's policy: off, optional (default),
                     admin or all (with "all" the first administrator sets one up at once)
  --zk MODE          zero knowledge for the credential vault: off (the server encrypts the
                     credentials with its own vault key), init (waits for an administrator with a
                     second factor to set it up) or none (acts as a server without it). Once an
                     administrator has switched it on, it stays on (only a PC switches it off)
  --pbkdf2-iterations N
                     PBKDF2-HMAC-SHA-256 rounds for new password hashes (default 600000)
  --help             this text

Output: the first line is "listening ws://ADDR:PORT/kvn-tech" (or wss://), then the key's
fingerprint, the data folder, while there is no account yet the set-up code for the first
administrator, and last, when asked for a control port, "control-token HEX" (a fresh random token
each start) and "control 127.0.0.1:PORT". Log lines follow, starting with "log "; after 20 wrong
set-up codes a new "setup code" line replaces the old code.

Control: one JSON object per line on stdin (or on the control port after the token line), one
JSON reply per line:
  {"cmd":"pair","customer":"Name","code":"123456"}      a pairing request arrives
  {"cmd":"connect","customer":"Name"}                   a customer's app connects
  {"cmd":"disconnect","customer":"Name"}                ... or goes away
  {"cmd":"account","user":"u","pass":"p","role":"admin","totp":true}
                                                        an account (totp: reply has the secret)
  {"cmd":"notice","text":"...","ok":false}              a server notice to the technicians
  {"cmd":"log","text":"..."}                            a server log line
  {"cmd":"silent","on":true}                            send nothing (trips the client's keep-alive)
  {"cmd":"bad-frame"}                                   one frame that fails the channel check
  {"cmd":"drop"}                                        end the technicians' connections
  {"cmd":"status"}                                      address, fingerprint, set-up code, logins
  {"cmd":"clock","offset":86400}                        run the server's clock this many seconds
                                                        ahead (ages passwords, ends locks)
  {"cmd":"quit"}                                        end the program
"user":"name" limits notice, bad-frame and drop to one technician.
)";
}

}  // namespace kvn::dev
