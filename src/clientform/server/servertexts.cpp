/*
 * Builds the texts and colours of the server tab from plain values, and the numbers for its two
 * load graphs. Each function depends only on its arguments and the translation table and keeps no
 * state, so it can be called on every refresh. Patterns are translated first and filled
 * afterwards, numbers with decimals through FillNumber and sizes through FormatByteSize. For a
 * graph, GraphMaximum is meant to supply the scale that GraphPoints then divides by.
 */
#include "clientform/server/servertexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "clientform/accounts/accounttexts.h"
#include "clientform/credentials/zktexts.h"
#include "clientform/customers/customertexts.h"
#include "kvnlang/kvnlang.h"

namespace kvn {

namespace {

// The number with the given decimals ('.' as separator) in place of the pattern's first "%.Nf";
// "%%" becomes "%". The pattern comes from the translation table, so it never reaches printf.
std::string FillNumber(const std::string& pattern, double value, int decimals) {
    char number[64];
    // The number is formatted on its own with a fixed format; only the finished digits are put
    // into the pattern.
    std::snprintf(number, sizeof number, "%.*f", decimals, value);
    const std::string placeholder = "%." + std::to_string(decimals) + "f";
    std::string text = pattern;
    // A translation without the placeholder simply shows no number.
    if (size_t at = text.find(placeholder); at != std::string::npos)
        text.replace(at, placeholder.size(), number);
    // Searching on from behind the percent sign that was kept stops it from being paired again:
    // "%%%%" becomes "%%", not "%".
    for (size_t at = text.find("%%"); at != std::string::npos; at = text.find("%%", at + 1))
        text.erase(at, 1);
    return text;
}

std::string Int(int64_t value) {
    return std::to_string(value);
}

}  // namespace

// Steps of 1024 with one decimal from kB on: 1023 stays "1023 B", and 1536 gives 1536 / 1024 =
// "1.5 kB". The unit is chosen before rounding, so 1048575 still reads "1024.0 kB".
std::string FormatByteSize(int64_t n) {
    if (n < 1024) return Int(n) + " B";
    if (n < 1048576) return FillNumber(T("%.1f kB"), static_cast<double>(n) / 1024, 1);
    if (n < 1073741824) return FillNumber(T("%.1f MB"), static_cast<double>(n) / 1048576, 1);
    return FillNumber(T("%.1f GB"), static_cast<double>(n) / 1073741824, 1);
}

TAreaLines PolicyLines(const TPolicy& policy) {
    std::string first = T("Passwort: ") + PolicyRuleText(policy);
    // An age of 0 or less means that passwords do not expire, and the text leaves expiry out.
    if (policy.maxAge > 0) first += FillText(T(", Ablauf nach %d Tagen"), {Int(policy.maxAge)});
    // Any value other than "off", "admin" and "all" reads as voluntary, so an unfamiliar setting
    // still gets a text.
    std::string second = policy.tfa == "off"     ? T("Zweiter Faktor: aus")
                         : policy.tfa == "admin" ? T("Zweiter Faktor: Pflicht für Administratoren")
                         : policy.tfa == "all"   ? T("Zweiter Faktor: Pflicht für alle")
                                                 : T("Zweiter Faktor: freiwillig");
    if (policy.tfa != "all") second += T("  ·  empfohlen: Pflicht für alle");
    // Below 1 there is no lock, and the number of minutes is then left out as well.
    if (policy.lockTries < 1)
        second += T("  ·  keine Sperre bei Fehlversuchen");
    else
        second += FillText(T("  ·  Sperre nach %d Fehlversuchen für %d min"),
                           {Int(policy.lockTries), Int(policy.lockMinutes)});
    return {{first}, {second}};
}

// The order of the checks is the order of precedence: server too old, platform without the proxy,
// a trial run in progress, switched off, and only then the details of a proxy that is switched on.
// Two lines come back in every case, an empty one where there is nothing to add, so an older
// second line does not stay visible.
TAreaLines ProxyLines(const TTechProxy& p) {
    using enum TLineColor;
    if (!p.valid) return {{T("Der KVN-Server ist älter als 2.0.0 (kein eingebauter Proxy)."), Grey}, {""}};
    if (!p.supported)
        return {{T("Eingebauter Proxy nur beim KVN-Server unter Linux - hier eigener Reverse Proxy nötig."),
                 Grey},
                {""}};
    if (p.probe == 1)
        return {
            {T("Vorlauf für ") + p.probeDomain + ": " + p.probeMsg, Orange},
            {T("bis zu 3 Minuten - bei Erfolg schaltet der Server um und startet neu, sonst bleibt alles wie "
               "es ist"),
             Grey}};
    if (!p.enabled) {
        // enabled is the stored setting, local is what the server is doing now. When they differ,
        // a restart is still due: off but still local is red here, on but not yet local is orange
        // further down.
        TAreaLine first = p.local ? TAreaLine{T("aus - wird nach dem Neustart des Servers wirksam"), Red}
                                  : TAreaLine{T("aus - ein eigener Reverse Proxy nimmt die Verbindungen an "
                                                "(wss://…/kvn, …/techniker)"),
                                              Dark};
        // The message of the last trial run is kept in red, so a failed attempt to switch over can
        // still be read.
        return {first, p.probeLast.empty() ? TAreaLine{""} : TAreaLine{p.probeLast, Red}};
    }
    TAreaLine first;
    if (!p.local)
        first = {T("an: ") + p.domain + T(" - wird nach dem Neustart des Servers wirksam"), Orange};
    else if (p.running && p.error.empty())
        first = {T("läuft: https://") + p.domain + "  (wss://" + p.domain + "/kvn, /techniker)", Green};
    else if (p.running)
        first = {T("läuft mit Fehler: ") + T(p.error), Red};
    else
        first = {T("gestoppt: ") + T(p.error), Red};
    // The deadline takes the place of the certificate line, because the previous setting comes
    // back unless an administrator logs in through the proxy in time.
    if (!p.trialUntil.empty())
        return {first,
                {T("AUF PROBE: Ohne Anmeldung eines Administrators über den Proxy bis ") + p.trialUntil +
                     T(" stellt der Server die vorige Einstellung wieder her"),
                 Orange}};
    std::string cert = p.certUntil.empty() ? T("noch kein Zertifikat")
                                           : T("Zertifikat gültig bis ") + p.certUntil + "  ·  " + p.issuer;
    cert += p.mode == "own" ? T("  ·  eigenes Zertifikat") : T("  ·  Let's Encrypt (automatisch erneuert)");
    // The same pairing as above: lanActive is the state now, lan the setting that waits for a
    // restart.
    if (p.lanActive)
        cert += T("  ·  LAN: ws://<IP>:Technikerport");
    else if (p.lan)
        cert += T("  ·  LAN-Zugang nach Neustart");
    return {first, {cert, Grey}};
}

// A negative number means that the server does not know the setting, 0 means no limit; only
// positive numbers are days.
TAreaLine CustlogLine(int32_t days) {
    if (days < 0) return {T("erst ab KVN-Server 2.2.0"), TLineColor::Grey};
    if (days == 0) return {T("wird unbegrenzt aufbewahrt"), TLineColor::Dark};
    return {FillText(T("wird %d Tage aufbewahrt"), {Int(days)}), TLineColor::Dark};
}

// The entered name wins and is marked as such; a name the server has from elsewhere is shown
// without the mark.
TAreaLine DisplayNameLine(const std::string& serverName, const std::string& serverNameOwn) {
    if (!serverNameOwn.empty()) return {serverNameOwn + T("   (eingetragen)"), TLineColor::Dark};
    if (!serverName.empty()) return {serverName, TLineColor::Dark};
    return {T("kein Name eingetragen"), TLineColor::Grey};
}

TAreaLines LanguageLines(const std::string& own, const std::string& server, const std::string& shown,
                         bool serverKnown) {
    // The own choice goes before the server's default. With no own choice, server "en" and shown
    // "de", the first line names the server's default, English, and adds that it takes effect
    // after a restart.
    const std::string effective = own.empty() ? server : own;
    std::string first = own.empty() ? T("Dieser PC: Standard des Servers") : T("Dieser PC: eigene Wahl");
    first += effective == "en" ? T(" – English") : T(" – Deutsch");
    if (effective != shown) first += T("   (gilt nach Neustart des Clients)");
    // A server that does not report the setting is described as German, whatever the server
    // argument holds.
    if (!serverKnown)
        return {
            {first},
            {T("Standard des Servers: Deutsch (erst ab KVN-Server 2.3.0 einstellbar)"), TLineColor::Grey}};
    return {{first},
            {server == "en" ? T("Standard des Servers: English – gilt für Techniker ohne eigene Wahl")
                            : T("Standard des Servers: Deutsch – gilt für Techniker ohne eigene Wahl"),
             TLineColor::Grey}};
}

TAreaLines ZeroKnowledgeLines(const TZkStanding& zk) {
    using enum TLineColor;
    if (zk.state.empty()) return {{T("erst ab KVN-Server 2.4.0"), Grey}, {""}};
    // Only "on" is green and only "off" is red; every state in between, including unfamiliar ones,
    // is orange.
    const TLineColor color = zk.state == "on" ? Green : zk.state == "off" ? Red : Orange;
    TAreaLine first{T(ZkStateText(zk.state)), color};
    if (zk.state != "on")
        return {first,
                {T("Die Zugangsdaten werden auf den PCs der Techniker ver- und entschlüsselt – der Server "
                   "kennt den "
                   "Schlüssel nicht"),
                 Grey}};
    // A mismatch is checked before hasKey, since a PC can hold a key that does not fit and must
    // not be shown as released.
    std::string second = zk.keyMismatch
                             ? T("Dieser PC: der Schlüssel passt nicht – bitte Freigabe neu erteilen")
                         : zk.hasKey ? T("Dieser PC: freigegeben")
                                     : T("Dieser PC: wartet auf Freigabe – Prüfcode ") + zk.checkCode;
    if (zk.pending > 0) second += FillText(T("   ·   %d Anfrage(n) offen"), {Int(zk.pending)});
    return {first, {second, Grey}};
}

TAreaLine PushedAddressLine(const std::string& techUrl) {
    return {techUrl.empty() ? T("keine neue Adresse für die KVN-Clients vorgemerkt")
                            : T("Neue Adresse für die KVN-Clients: ") + techUrl};
}

TLoadTexts LoadTexts(const TTechStats& s, int32_t connectedCustomers, int32_t techs,
                     const std::string& serverVersion) {
    TLoadTexts t;
    // Two passes, one per number of decimals. The inner call fills %.1f and already turns both
    // "%%" into "%"; the outer one then finds %.0f and has no doubled sign left to shorten.
    t.cpu = FillNumber(FillNumber(T("Server %.1f %%   ·   Maschine gesamt %.0f %%"), s.cpu, 1), s.cpuHost, 0);
    t.memory = T("Server ") + FormatByteSize(s.mem);
    // Without a known total the free part is left out and only the server's own use is shown.
    if (s.memTotal > 0)
        t.memory +=
            FillText(T("   ·   frei %s von %s"), {FormatByteSize(s.memFree), FormatByteSize(s.memTotal)});
    // The rates are fractional and are rounded to whole bytes for FormatByteSize; the totals since
    // the start are whole numbers already.
    t.traffic = FillText(T("vom Kunden %s/s   ·   zum Kunden %s/s   ·   seit Start %s / %s"),
                         {FormatByteSize(std::llround(s.rx)), FormatByteSize(std::llround(s.tx)),
                          FormatByteSize(s.rxTotal), FormatByteSize(s.txTotal)});
    t.connections = FillText(T("%d Kunden   ·   %d Techniker   ·   %d offene Kanäle"),
                             {Int(connectedCustomers), Int(techs), Int(s.channels)});
    t.disk = FillText(T("frei %s   ·   Datenbank %s   ·   Protokoll %s"),
                      {FormatByteSize(s.disk), FormatByteSize(s.db), FormatByteSize(s.logSize)});
    t.uptime = T("seit ") + s.started + T("   ·   Version ") + serverVersion + "   ·   " + s.os;
    return t;
}

// Traffic never scales below 10240 bytes per second, so a few stray bytes do not fill the graph;
// above that the top lies 20 % over the peak, e.g. 20000 gives 24000.
double GraphMaximum(const std::vector<double>& values, TGraphKind kind) {
    double largest = 0;
    for (double v : values) largest = std::max(largest, v);
    if (kind == TGraphKind::Traffic) return largest < 10240 ? 10240 : 1.2 * largest;
    // The step has to be larger than the peak, not equal to it: 7 gives 10, but 10 gives 25. From
    // 50 on the scale is 100.
    for (double step : {10.0, 25.0, 50.0})
        if (step > largest) return step;
    return 100;
}

std::string GraphScaleLabel(TGraphKind kind, double value) {
    if (kind == TGraphKind::Cpu) return FillNumber(T("%.0f %%"), value, 0);
    return FormatByteSize(std::llround(value)) + "/s";
}

std::string GraphTitle(TGraphKind kind) {
    return T(kind == TGraphKind::Traffic ? "Datenverkehr" : "Prozessor (Server-Prozess)");
}

std::string GraphDescription(TGraphKind kind, const std::vector<double>& first,
                             const std::vector<double>& second) {
    // This check also makes the back() calls on first below valid.
    if (first.empty()) return T("Der Verlauf füllt sich alle 30 Sekunden um einen Punkt.");
    if (kind == TGraphKind::Cpu)
        return FillText(T("Verlauf der letzten 60 Minuten, jetzt %s"), {GraphScaleLabel(kind, first.back())});
    // The two series may differ in length; an empty second one counts as 0.
    return FillText(
        T("Verlauf der letzten 60 Minuten, jetzt vom Kunden %s, zum Kunden %s"),
        {GraphScaleLabel(kind, first.back()), GraphScaleLabel(kind, second.empty() ? 0 : second.back())});
}

std::vector<TGraphPoint> GraphPoints(const std::vector<double>& values, double maximum, int left, int top,
                                     int w, int h) {
    std::vector<TGraphPoint> points;
    const int n = static_cast<int>(values.size());
    // Prevents the division by zero below; the caller then gets no points, as with an empty
    // series.
    if (maximum <= 0) return points;
    // The newest value sits on the right edge and older ones go left. The width holds 119 gaps,
    // i.e. 120 points, which at 30 seconds each make the 60 minutes of the description. With left
    // 0, w 238 and 3 values, x is 234, 236, 238, so a short series starts at the right.
    // Multiplying before dividing keeps the integer steps even. y grows downwards: with top 0, h
    // 50 and maximum 100, a value of 20 lies at 50 - 10 = 40.
    for (int i = 0; i < n; ++i)
        points.push_back(
            {left + w - (n - 1 - i) * w / 119,
             top + h - static_cast<int>(std::lround(h * values[static_cast<size_t>(i)] / maximum))});
    return points;
}

}  // namespace kvn
