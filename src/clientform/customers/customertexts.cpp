/*
 * Turns customer data, app infos and times into the texts that the views show. A customer's app
 * info arrives as JSON text; ParseAppInfo reads it into strings, TAppInfoCache keeps the result,
 * and the version, app object and update texts are then built from that parsed form. Unreadable
 * input leads to empty fields or a neutral text, not to an exception. Times are plain seconds on
 * the local wall clock, split by TClock without any time zone step. Fixed German pieces go through
 * T in some functions and are returned as they stand in others.
 */
#include "clientform/customers/customertexts.h"

#include <QDate>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "kvnlang/asciitext.h"
#include "kvnlang/kvnlang.h"
#include "kvnupdate/versions.h"

namespace kvn {

namespace {

// Get empties the whole cache once this many different texts are held, so memory stays bounded
// without tracking the age of entries.
constexpr size_t kAppInfoCacheLimit = 10000;

// A member as text when it is a string, number or boolean.
std::string ValueText(const nlohmann::json& obj, const char* key) {
    // Numbers come back in their JSON spelling, so 3 gives "3". A null, array or object counts
    // like a missing member.
    auto it = obj.find(key);
    if (it == obj.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_boolean()) return it->get<bool>() ? "true" : "false";
    if (it->is_number()) return it->dump();
    return {};
}

bool IsTrue(const std::string& text) {
    // The size test comes first because it guards the four index reads. Setting bit 0x20 turns an
    // ASCII capital into its small letter, so "true", "True" and "TRUE" match while "1" and the
    // empty text do not.
    return text.size() == 4 && (text[0] | 0x20) == 't' && (text[1] | 0x20) == 'r' &&
           (text[2] | 0x20) == 'u' && (text[3] | 0x20) == 'e';
}

std::string Flag(const std::string& value, const std::string& label) {
    return label + (IsTrue(value) ? " ✓" : " ✗");
}

// A wall-clock time split into its day (since 1970) and the time of that day.
struct TClock {
    int64_t day;
    int h, mi, s;
    explicit TClock(TLocalTime time) {
        // Division truncates toward zero, so negative times are shifted first to round down. For
        // -1 this gives (-1 - 86399) / 86400 = -1, and 86399 seconds remain, which is 23:59:59 of
        // the day before 1970. This keeps the time of day between 0 and 86399.
        day = time >= 0 ? time / 86400 : (time - 86399) / 86400;
        const int64_t secs = time - day * 86400;
        h = static_cast<int>(secs / 3600);
        mi = static_cast<int>(secs / 60 % 60);
        s = static_cast<int>(secs % 60);
    }
    std::chrono::year_month_day Date() const { return std::chrono::sys_days(std::chrono::days(day)); }
};

}  // namespace

std::string JsonText(const std::string& json, const std::string& key) {
    // The false argument turns exceptions off: broken text gives a discarded value, which is not
    // an object and so ends as the empty string.
    const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    return doc.is_object() ? ValueText(doc, key.c_str()) : std::string();
}

TAppInfo ParseAppInfo(const std::string& json) {
    TAppInfo info;
    // This depends only on whether text arrived. Malformed text still counts as known but leaves
    // the fields empty, so UpdateStateText then reports that the app object lacks its ticks, not
    // that the app is too old.
    info.known = !json.empty();
    const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    if (!doc.is_object()) return info;
    info.product = ValueText(doc, "product");
    info.branch = ValueText(doc, "branch");
    info.apbranch = ValueText(doc, "apbranch");
    info.arch = ValueText(doc, "arch");
    info.upd = ValueText(doc, "upd");
    info.why = ValueText(doc, "why");
    info.pbxsignal = ValueText(doc, "pbxsignal");
    info.services = ValueText(doc, "services");
    info.apps = ValueText(doc, "apps");
    return info;
}

const TAppInfo& TAppInfoCache::Get(const std::string& json) {
    if (auto hit = parsed_.find(json); hit != parsed_.end()) return hit->second;
    // Clearing destroys the entries that earlier calls returned by reference, which is why a
    // result may only be used until the next Get. The lookup above comes first, so a hit never
    // clears.
    if (parsed_.size() >= kAppInfoCacheLimit) parsed_.clear();
    return parsed_.emplace(json, ParseAppInfo(json)).first->second;
}

std::string FormatCheckCode(const std::string& code) {
    if (code.starts_with("SN:")) return T("Seriennummer ") + code.substr(3);
    // "123456" becomes "123 456", and anything after the sixth character is dropped. The size test
    // matters because substr throws when its start lies beyond the end, as it would for "12".
    return T("Prüfcode ") + code.substr(0, 3) + " " + (code.size() > 3 ? code.substr(3, 3) : std::string());
}

std::string AppVersionText(const std::string& appver, const TAppInfo& info) {
    std::string branch = info.apbranch.empty() ? info.branch : info.apbranch;
    // Trimming matters when the branch is empty: " (x)" becomes "(x)" and no stray blank follows
    // the dot.
    if (!info.arch.empty()) branch = TrimBlanksAndControls(branch + " (" + info.arch + ")");
    return branch.empty() ? appver : appver + " · " + branch;
}

bool IsOlderApp(const std::string& version, const std::string& newest) {
    return !version.empty() && !newest.empty() && CompareVersions(version, newest) < 0;
}

bool TOlderApps::operator()(const std::string& version) {
    if (version.empty() || newest_.empty()) return false;
    // The false is a placeholder that is replaced at once for a new version. Since newest_ stays
    // the same for the object's lifetime, a stored answer remains right.
    auto [it, added] = known_.try_emplace(version, false);
    if (added) it->second = CompareVersions(version, newest_) < 0;
    return it->second;
}

std::string NewestAppVersion(const TTechCustomerArray& customers) {
    std::string newest;
    // Offered versions count as well as installed ones, so a customer can be older than the newest
    // although nobody runs that version yet. Skipping texts equal to the current newest saves
    // comparing the same version again for many customers.
    for (const TTechCustomer& c : customers)
        for (const std::string* version : {&c.appver, &c.applatest})
            if (!version->empty() && *version != newest &&
                (newest.empty() || CompareVersions(*version, newest) > 0))
                newest = *version;
    return newest;
}

bool CanUpdateApp(const TTechCustomer& customer, const TAppInfo& info) {
    if (!IsTrue(info.upd) || customer.applatest.empty()) return false;
    // An equal version can still be an update when another branch is wanted: with appver and
    // applatest both 1.2.0, a filled apptarget that differs from the current branch is enough.
    return CompareVersions(customer.applatest, customer.appver) > 0 ||
           (!customer.apptarget.empty() && customer.apptarget != info.branch);
}

std::string AppObjectText(const TAppInfo& info) {
    if (!info.known) return T("unbekannt (App vor 1.10.0)");
    return "Websocket ✓ · " + Flag(info.pbxsignal, "PBXSignal") + " · " + Flag(info.services, T("Services")) +
           " · " + Flag(info.apps, "apps");
}

std::string UpdateStateText(const TTechCustomer& customer, const TAppInfo& info) {
    std::string text;
    const std::string& branch = info.branch;
    // The order of the tests matters: each later text relies on the earlier obstacles being ruled
    // out. The case with a differing target branch stands before the plain update, because
    // CanUpdateApp is true for both and only the first text names both branches.
    if (!info.known) {
        text = T("nicht möglich - App vor 1.10.0 (einmal von Hand aktualisieren)");
    } else if (!IsTrue(info.upd)) {
        text = T("nicht möglich - ") +
               T(info.why.empty() ? "Haken „Services“ und App „apps“ am App-Objekt nötig" : info.why);
    } else if (customer.applatest.empty()) {
        text = FillText(T("möglich (%s) - auf dem Server liegt kein Paket für %s"), {branch, branch});
    } else if (CanUpdateApp(customer, info) && !customer.apptarget.empty() && customer.apptarget != branch) {
        text = T("möglich: ") + customer.appver + " (" + branch + ") → " + customer.applatest + " (" +
               customer.apptarget + T(", passend zur App Platform)");
    } else if (CanUpdateApp(customer, info)) {
        text = T("möglich: ") + customer.appver + " → " + customer.applatest + " (" + branch + ")";
    } else {
        text = T("aktuell (") + customer.appver + ", " + branch + ")";
    }
    // The last note follows whichever text was chosen, even when no update is possible.
    if (!customer.updnote.empty()) text += T("   ·   zuletzt: ") + T(customer.updnote);
    return text;
}

std::string PbxTypeName(const std::string& pbx) {
    if (pbx.empty()) return {};
    // The hardware number is the third part between slashes inside the first pair of brackets:
    // "x[a/b/1000/c]" gives "1000" and so "IP0013". Without a third slash, the part runs to the
    // closing bracket.
    const size_t open = pbx.find('[');
    const size_t close = open == std::string::npos ? open : pbx.find(']', open + 1);
    if (close == std::string::npos) return "unbekannt";
    const std::string inner = pbx.substr(open + 1, close - open - 1);
    size_t first = inner.find('/');
    size_t second = first == std::string::npos ? first : inner.find('/', first + 1);
    if (second == std::string::npos) return "unbekannt";
    const std::string part =
        TrimBlanksAndControls(inner.substr(second + 1, inner.find('/', second + 1) - second - 1));
    // At most nine digits pass, so the value fits an int and stoi cannot throw.
    if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos)
        return "unbekannt";
    const int hw = std::stoi(part);
    if (hw == 0) return "IPVA";
    if (hw == 600) return "IP411";
    if (hw >= 601 && hw <= 603) return "IP0011";
    if (hw == 700) return "IP6010";
    if (hw == 800) return "IP511";
    if (hw == 1000) return "IP0013";
    return "unbekannt";
}

std::string TunnelModeText(const std::string& mode) {
    if (mode == "dialin") return "per Anruf";
    if (mode == "perm") return "Dauerverbindung";
    if (mode == "devices") return "Devices-Registrierung";
    return {};
}

std::string CustomerModeText(const std::string& mode) {
    if (mode == "dialin") return "per Anruf";
    if (mode == "perm") return "Dauerverbindung";
    if (mode == "off") return "aus";
    if (mode == "devices") return "nur Weboberfläche";
    return mode.empty() ? "–" : mode;
}

std::string DetailModeText(const std::string& mode) {
    if (mode == "perm") return T("Dauerverbindung");
    if (mode == "dialin") return T("Dial In (per Anruf)");
    if (mode == "off") return "aus";
    if (mode == "devices") return T("PBX ohne App Platform (Devices-Registrierung, nur Weboberfläche)");
    return mode;
}

std::string SinceText(TLocalTime since, int64_t today) {
    const TClock clock(since);
    char text[32];
    // The day is compared on the wall clock, not by elapsed time: at 00:05, a time of 23:59
    // already gets its date.
    if (clock.day == today) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", clock.h, clock.mi, clock.s);
    } else {
        const auto date = clock.Date();
        std::snprintf(text, sizeof text, "%02u.%02u. %02d:%02d", static_cast<unsigned>(date.day()),
                      static_cast<unsigned>(date.month()), clock.h, clock.mi);
    }
    return text;
}

std::string DateTimeText(TLocalTime time) {
    const TClock clock(time);
    const auto date = clock.Date();
    char text[40];
    std::snprintf(text, sizeof text, "%02u.%02u.%04d %02d:%02d", static_cast<unsigned>(date.day()),
                  static_cast<unsigned>(date.month()), static_cast<int>(date.year()), clock.h, clock.mi);
    return text;
}

int64_t LocalToday() {
    // Counts the same days as TClock does for a local time, so the result can be passed to
    // SinceText as today.
    return QDate(1970, 1, 1).daysTo(QDate::currentDate());
}

}  // namespace kvn
