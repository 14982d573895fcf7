/*
 * Turns the statistics, the proxy status and the apps on offer from parsed JSON into the client's
 * records. Statistics and proxy members are read one by one with typed reads that fall back to a
 * default, while app entries must pass a check as a whole or are dropped.
 */
#include "techclient/stateparse.h"

#include <algorithm>

#include "techclient/jsonread.h"

namespace kvn {

namespace {

// Upper-case digits fail here, so the caller lowercases first.
bool IsLowerHex64(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// An element that is no number becomes 0 instead of being skipped, so later ones keep their place:
// [1, null, 3] gives 1, 0, 3.
std::vector<double> NumberSeries(const nlohmann::json& obj, const char* key) {
    std::vector<double> out;
    if (const nlohmann::json* list = JArray(obj, key))
        for (const nlohmann::json& v : *list) out.push_back(v.is_number() ? v.get<double>() : 0.0);
    return out;
}

}  // namespace

// Sets every field, so a reused record keeps nothing from the message before.
void ParseStats(const nlohmann::json& o, TTechStats& s) {
    s.valid = true;
    s.cpu = JDouble(o, "cpu");
    s.cpuHost = JDouble(o, "cpuHost");
    s.rx = JDouble(o, "rx");
    s.tx = JDouble(o, "tx");
    s.mem = JInt64(o, "mem");
    s.memTotal = JInt64(o, "memTotal");
    s.memFree = JInt64(o, "memFree");
    s.rxTotal = JInt64(o, "rxTotal");
    s.txTotal = JInt64(o, "txTotal");
    s.disk = JInt64(o, "disk");
    s.db = JInt64(o, "db");
    s.logSize = JInt64(o, "logSize");
    s.channels = JInt(o, "channels");
    s.started = JStr(o, "started");
    s.os = JStr(o, "os");
    s.hCpu = NumberSeries(o, "hCpu");
    s.hRx = NumberSeries(o, "hRx");
    s.hTx = NumberSeries(o, "hTx");
}

TTechProxy ParseProxy(const nlohmann::json& o) {
    TTechProxy p;
    p.valid = true;
    p.supported = JBool(o, "supported");
    p.caddy = JBool(o, "caddy");
    p.enabled = JBool(o, "enabled");
    p.local = JBool(o, "local");
    p.running = JBool(o, "running");
    p.ownCert = JBool(o, "ownCert");
    p.domain = JStr(o, "domain");
    // A missing mode, or one that is no string, reads as "acme".
    p.mode = JStr(o, "mode", "acme");
    p.email = JStr(o, "email");
    p.certUntil = JStr(o, "certUntil");
    p.issuer = JStr(o, "issuer");
    p.error = JStr(o, "error");
    p.info = JStr(o, "info");
    p.probe = JInt(o, "probe");
    p.probeMsg = JStr(o, "probeMsg");
    p.probeLast = JStr(o, "probeLast");
    p.probeDomain = JStr(o, "probeDomain");
    p.trialUntil = JStr(o, "trialUntil");
    p.lan = JBool(o, "lan");
    p.lanActive = JBool(o, "lanActive");
    return p;
}

// The file is filled before it is checked, so after false it can hold refused values; use it only
// after true.
bool ParseUpdateFile(const nlohmann::json& element, TUpdateFile& file, int64_t maxSize) {
    if (!element.is_object()) return false;
    file.name = JStr(element, "name");
    file.size = JInt64(element, "size");
    file.sha = JStr(element, "sha");
    // The unsigned char matters: tolower is undefined for the negative values a plain char can
    // have.
    std::transform(file.sha.begin(), file.sha.end(), file.sha.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A missing size reads as 0 and fails. A maxSize of 0 means no limit; with 1000, a size of
    // 1000 still passes.
    return IsSafeFileName(file.name) && IsLowerHex64(file.sha) && file.size > 0 &&
           (maxSize == 0 || file.size <= maxSize);
}

TUpdateFileArray ParseApps(const nlohmann::json& list) {
    TUpdateFileArray apps;
    // Each element gets a new file, so nothing of a refused entry carries over; the server's order
    // is kept.
    for (const nlohmann::json& element : list)
        if (TUpdateFile file; ParseUpdateFile(element, file)) apps.push_back(std::move(file));
    return apps;
}

}  // namespace kvn
