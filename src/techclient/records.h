#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kvnupdate/filechecks.h"
#include "kvnupdate/policy.h"

namespace kvn {

// Called while a request or transfer waits for the server, with what is done so far and the total
// (0, 0 while nothing can be counted); false asks a download to stop. May be empty.
using TProgressCallback = std::function<bool(int64_t done, int64_t total)>;

// Local wall-clock time as seconds since 1970-01-01 00:00:00 of the same clock; 0 = no date.
using TLocalTime = int64_t;

// One open target of a customer (one tunnel row of the state).
struct TTargetInfo {
    int32_t tid = 0;
    std::string customer;
    std::string peer;
    bool secure = false;
    std::string mode;
    TLocalTime since = 0;
    bool has = false;  // the row carries a target; only such rows get local ports
    std::string tname;
    std::string addr;  // rhost:rport
    std::string rhost;
    int32_t rport = 0;
    uint16_t pport = 0;  // from the server: its proxy number; in view copies: the local proxy port
    uint16_t lport = 0;  // from the server: its target number; in view copies: the local port
    int32_t open = 0;
    int32_t total = 0;
    int64_t bin = 0;
    int64_t bout = 0;
    std::string pbx;
    std::string appver;
    bool operator==(const TTargetInfo&) const = default;
};
using TTargetInfoArray = std::vector<TTargetInfo>;

struct TTechCustomer {
    std::string cid, name, number, mode, peer, updated, otp, pbx, move, url, appver, appinfo, updnote,
        applatest, apptarget, appcfg, cfgnote;
    bool cfgpending = false;
    int32_t otpLeft = 0;
    bool callerCheck = false;
    bool connected = false;
    bool operator==(const TTechCustomer&) const = default;
};
using TTechCustomerArray = std::vector<TTechCustomer>;

struct TPairInfo {
    int32_t tid = 0;
    std::string customer;
    std::string code;
    std::string peer;
    std::string number;
    bool replaces = false;
    TLocalTime since = 0;
    bool operator==(const TPairInfo&) const = default;
};
using TPairInfoArray = std::vector<TPairInfo>;

struct TTechUser {
    std::string name, role, created, pwChanged, lastActive;
    int32_t cred = 0;
    int32_t cfgedit = 0;
    bool tfa = false;
    bool locked = false;
    bool online = false;
    bool operator==(const TTechUser&) const = default;
};
using TTechUserArray = std::vector<TTechUser>;

struct TTechStats {
    bool valid = false;
    double cpu = 0, cpuHost = 0;
    double rx = 0, tx = 0;
    int64_t mem = 0, memTotal = 0, memFree = 0;
    int64_t rxTotal = 0, txTotal = 0;
    int64_t disk = 0, db = 0, logSize = 0;
    int32_t channels = 0;
    std::string started, os;
    std::vector<double> hCpu, hRx, hTx;
};

struct TTechProxy {
    bool valid = false;
    bool supported = false, caddy = false, enabled = false, local = false, running = false, ownCert = false;
    std::string domain;
    std::string mode;
    std::string email, certUntil, issuer, error, info;
    int32_t probe = 0;
    std::string probeMsg, probeLast, probeDomain;
    std::string trialUntil;
    bool lan = false, lanActive = false;
};

}  // namespace kvn
