/*
 * Turns the command-line arguments into a filled TDevOptions and holds the text that explains
 * them. Parsing is one pass from left to right: flags are settled at once, while an option with a
 * value takes the argument after it, which is checked and stored before the next one is looked at.
 * Rules that involve more than one option wait until the pass is over, so the order of the
 * arguments does not matter to them. The first problem ends the parse with a message, and whatever
 * was stored up to then stays in the options, so a caller must not use them after a false result.
 */
#include "devserver/core/options.h"

#include <charconv>
#include <chrono>

#include "platform/paths.h"

namespace kvn::dev {

namespace {

// One hour, the upper limit shared by --stats-interval-ms and --proxy-step-ms.
constexpr int kMaxIntervalMs = 3600000;

// Accepts a number only when the whole text is one and it lies within low and high, both included.
// The range is tested after the conversion, so value may already hold the rejected number when the
// result is false: "70000" with a limit of 65535 leaves 70000 behind. Callers therefore store it
// only after a true result.
bool ReadNumber(const std::string& text, int low, int high, int& value) {
    // from_chars throws nothing, ignores the locale and skips no blanks. Empty text or a leading
    // "+" gives an error code, and so does a number too large for int.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Without the comparison of end, "80x" would pass as 80, because from_chars stops at the first
    // character it cannot use and still reports success.
    return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// Three numbers separated by dots, as the server reports its version.
bool IsVersion(const std::string& text) {
    int parts = 0;
    size_t start = 0;
    // Each round cuts out the part up to the next dot; the last part has no dot behind it and ends
    // the loop. For "2.1.0" the parts are "2", "1" and "0", with start at 0, 2 and 4.
    while (true) {
        size_t dot = text.find('.', start);
        std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        int n = 0;
        // An empty part covers "", "2..0" and the trailing dot in "2.1.": there start equals the
        // length of the text, which substr still allows and answers with an empty string. The
        // length limit also refuses padded parts such as "00001", whose value alone would be in
        // range.
        if (part.empty() || part.size() > 4 || !ReadNumber(part, 0, 9999, n)) return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts == 3;
}

}  // namespace

// An option given twice keeps its last value. The error text is written only on failure and is
// otherwise left as the caller passed it.
bool ParseOptions(const std::vector<std::string>& args, TDevOptions& options, bool& help,
                  std::string& error) {
    help = false;
    // The default is set before the loop so that --data can replace it. It may come back empty,
    // which is an error only if no --data follows; hence the test at the end rather than here.
    options.dataDir = AppDataDir("kvn-devserver");
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after --help, so a later mistake still returns false, with help
            // already true. The caller has to decide which of the two counts.
            help = true;
            continue;
        }
        if (arg == "--tls") {
            options.tls = true;
            continue;
        }
        // Every name here needs its own branch below, apart from --pbkdf2-iterations, which the
        // final else handles. A name added only to this list would end up in that else and be read
        // as an iteration count; one added only as a branch would be refused as unknown.
        static const char* const kWithValue[] = {"--listen",        "--port",
                                                 "--data",          "--cert",
                                                 "--key",           "--scenario",
                                                 "--control-port",  "--pbkdf2-iterations",
                                                 "--tfa",           "--stats-interval-ms",
                                                 "--proxy-step-ms", "--emulate-version",
                                                 "--client-dir",    "--apps-dir",
                                                 "--chunk",         "--zk"};
        bool known = false;
        for (const char* name : kWithValue) known |= arg == name;
        if (!known) {
            error = "unknown option " + arg;
            return false;
        }
        // Tested after the name, so a misspelt last argument is reported as unknown and not as
        // lacking a value.
        if (i + 1 >= args.size()) {
            error = arg + " needs a value";
            return false;
        }
        // Moves the loop past the value, which is taken whatever it looks like: "--data --tls"
        // names a folder "--tls" and does not switch TLS on.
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
        } else if (arg == "--client-dir") {
            options.clientDir = value;
        } else if (arg == "--apps-dir") {
            options.appsDir = value;
        } else if (arg == "--chunk") {
            // The limit comes from the transfer code, so parser and sender agree on the largest
            // chunk. The cast is needed because ReadNumber works with int.
            if (!ReadNumber(value, 1, static_cast<int>(TTransfers::kMostChunk), number)) {
                error = "--chunk needs a byte count from 1 to " + std::to_string(TTransfers::kMostChunk);
                return false;
            }
            options.chunk = static_cast<size_t>(number);
        } else if (arg == "--tfa") {
            if (value != "off" && value != "optional" && value != "admin" && value != "all") {
                error = "--tfa needs off, optional, admin or all";
                return false;
            }
            options.freshTfa = value;
        } else if (arg == "--stats-interval-ms" || arg == "--proxy-step-ms") {
            if (!ReadNumber(value, 1, kMaxIntervalMs, number)) {
                error = arg + " needs a number of milliseconds from 1 to " + std::to_string(kMaxIntervalMs);
                return false;
            }
            if (arg == "--stats-interval-ms") {
                options.statsInterval = std::chrono::milliseconds(number);
            } else {
                options.proxyStep = std::chrono::milliseconds(number);
                // Kept apart from the duration because a step given explicitly also changes the
                // length of the trial, even when it equals the default: "--proxy-step-ms 3000"
                // means 20 steps of 3 s, so one minute instead of ten.
                options.proxyStepGiven = true;
            }
        } else if (arg == "--emulate-version") {
            if (!IsVersion(value)) {
                error = "--emulate-version needs a version such as 2.1.0";
                return false;
            }
            options.emulateVersion = value;
        } else if (arg == "--zk") {
            // "on" is refused as a start mode: that state is reached only when an administrator
            // switches it on.
            if (value != "off" && value != "init" && value != "none") {
                error = "--zk needs off, init or none";
                return false;
            }
            options.zkMode = value;
        } else if (arg == "--port" || arg == "--control-port") {
            // 0 is valid and asks for a free port. The upper limit makes the narrowing to uint16_t
            // below lossless.
            if (!ReadNumber(value, 0, 65535, number)) {
                error = arg + " needs a port number from 0 to 65535";
                return false;
            }
            if (arg == "--port")
                options.port = static_cast<uint16_t>(number);
            else
                options.controlPort = number;
        } else {
            // Only --pbkdf2-iterations is left at this point, as the list above has turned away
            // unknown names.
            if (!ReadNumber(value, 1, kMaxPbkdf2Iterations, number)) {
                error =
                    "--pbkdf2-iterations needs a number from 1 to " + std::to_string(kMaxPbkdf2Iterations);
                return false;
            }
            options.pbkdf2Iterations = number;
        }
    }
    // True when exactly one of the two is set. An empty value counts as not given.
    if (options.cert.empty() != options.key.empty()) {
        error = "--cert and --key go together";
        return false;
    }
    // Looking at cert is enough, since the test before has made sure that key is set whenever cert
    // is.
    if (!options.cert.empty() && !options.tls) {
        error = "--cert and --key need --tls";
        return false;
    }
    // Reached when there is no default folder and no --data, or when --data was given an empty
    // value.
    if (options.dataDir.empty()) {
        error = "no data folder: give --data";
        return false;
    }
    return true;
}

std::string HelpText() {
    // A raw string, printed exactly as laid out here; a closing parenthesis directly followed by a
    // double quote would end it early. Limits and defaults in it are plain text, not taken from
    // the constants, so a changed limit or a new option has to be entered here by hand as well.
    return R"(kvn-devserver - a development stand-in for the KVN-Server

It lets the KVN-Client be run, shown and tested on one machine: it speaks the technicians'
protocol, keeps accounts and customers in a data folder and runs demo customers' web interfaces
and web proxies on 127.0.0.1. It is NOT the production KVN-Server. It listens on loopback unless
told otherwise; do not expose it to a network.

Usage: kvn-devserver [options]

  --listen ADDR      IPv4 address to listen on (default 127.0.0.1)
  --port N           port for the technicians (default 8780; 0 picks a free one)
  --data DIR         data folder: server key, accounts, policy, customers, server
                     settings, the proxy's own certificate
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
  --client-dir DIR   a client build offered as update at login: its files, the main executable
                     found by its version marker (default: client/ in the data folder)
  --apps-dir DIR     app packages offered for download (default: apps/ in the data folder)
  --chunk N          bytes per download chunk (default 1048576, at most 2097152 so a chunk
                     fits the 4 MiB message limit)
  --zk MODE          zero knowledge for the credential vault: off (the server encrypts the
                     credentials with its own vault key), init (waits for an administrator with a
                     second factor to set it up) or none (acts as a server without it). Once an
                     administrator has switched it on, it stays on (only a PC switches it off)
  --pbkdf2-iterations N
                     PBKDF2-HMAC-SHA-256 rounds for new password hashes (default 600000)
  --stats-interval-ms N
                     one point of the statistics' histories every N ms (default 30000)
  --proxy-step-ms N  length of one step of the simulated proxy's switch-over (default 3000);
                     when given, a new proxy setting's trial lasts 20 steps instead of 10 min
  --emulate-version X.Y.Z
                     tell the technicians this server version and leave out what older
                     servers lack: the proxy below 2.0.0, the customer log's retention below
                     2.2.0, the server language below 2.3.0 (their requests get "error")
  --help             this text

Output: the first line is "listening ws://ADDR:PORT/kvn-tech" (or wss://), then the key's
fingerprint, the data folder, while there is no account yet the set-up code for the first
administrator, and last, when asked for a control port, "control-token HEX" (a fresh random token
each start) and "control 127.0.0.1:PORT". Log lines follow, starting with "log "; after 20 wrong
set-up codes a new "setup code" line replaces the old code. Each technician's hello prints
"hello ver VERSION"; a login without an update offer prints why.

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
  {"cmd":"status"}                                      address, fingerprint, set-up code, logins,
                                                        open tunnels
  {"cmd":"target-port","customer":"Name",              the local port of that target's demo web
   "target":"PBX"}                                      interface itself (the way around the tunnel)
  {"cmd":"clock","offset":86400}                        run the server's clock this many seconds
                                                        ahead (ages passwords, ends locks)
  {"cmd":"offer-version","ver":"9.9.9"}                 the version the update offer announces
                                                        ("" = the one in the main executable)
  {"cmd":"offer-main","main":"lib.so"}                  the main file the update offer names
                                                        ("" = the one with the version marker)
  {"cmd":"offer-add","files":[{"name":"x","size":1,     entries added to the offer's file list
   "sha":"..."}]}                                       as they are ([] = none)
  {"cmd":"download-fault","kind":"checksum","after":1}  a fault in the next download from its
                                                        chunk "after" on: offset, name, long,
                                                        empty, early-eof, checksum, error
                                                        ("text"), silence, drop, delay ("ms");
                                                        with "file" only a download of that file
  {"cmd":"quit"}                                        end the program
  {"cmd":"lan-direct","on":true}                        the next login is told it came directly
                                                        through the LAN ("lanDirect", once)
  {"cmd":"proxy","set":{"certUntil":"2026-01-31"}}      replace members of the simulated proxy's
                                                        state and status (null removes one;
                                                        "failPath":"/techniker" fails that path's
                                                        self-test)
  {"cmd":"proxy-unsupported"}                           the built-in proxy is not supported here
  {"cmd":"proxy-fail","domain":"kvn.example.com"}       a switch-over to that domain fails its
                                                        self-test (as do domains starting "fail")
"user":"name" limits notice, bad-frame and drop to one technician.
)";
}

}  // namespace kvn::dev
