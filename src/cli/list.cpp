// kvn list: the lists of the desktop client's views as a table or as JSON lines.
#include <iostream>

#include "cli/console.h"
#include "cli/exitcodes.h"
#include "cli/table.h"
#include "cli/verbs.h"
#include "kvnlang/kvnlang.h"
#include "techclient/formatting.h"
#include "techclient/techclient.h"

namespace kvn::cli {

namespace {

// Table and JSON get the same string, so an empty text shows up in the JSON as "" and not as null.
TCell Text(const std::string& text) {
    return {text, text};
}

// The JSON side keeps the number itself, so a reader of the JSON lines need not parse a string.
TCell Number(int64_t value) {
    return {std::to_string(value), value};
}

// Only the table's word goes through T; the JSON holds plain true or false and so stays the same
// in every language.
TCell Flag(bool value, const char* yes, const char* no) {
    return {T(value ? yes : no), value};
}

TCell Port(uint16_t port) {
    return port == 0 ? TCell{"", nullptr} : TCell{"127.0.0.1:" + std::to_string(port), port};
}

// Columns and cells are matched by position alone, here and in the other lists: a cell added or
// moved in CustomerRows needs the same change here, or values silently land under the wrong
// heading and JSON field.
const std::vector<TListColumn> kCustomerColumns = {
    {"Kunde", "customer"},  {"Zustand", "connected"}, {"Betriebsart", "mode"}, {"Einwahlnummer", "number"},
    {"Verbindung", "peer"}, {"PBX-Version", "pbx"},   {"App", "app"},          {"Stand", "updated"},
};

std::vector<TListRow> CustomerRows(const TTechLists& lists) {
    std::vector<TListRow> rows;
    for (const TTechCustomer& c : lists.customers)
        rows.push_back({Text(c.name), Flag(c.connected, "verbunden", "nicht verbunden"), Text(c.mode),
                        Text(c.number), Text(c.peer), Text(c.pbx), Text(c.appver), Text(c.updated)});
    return rows;
}

const std::vector<TListColumn> kConnectionColumns = {
    {"Kunde", "customer"},
    {"Art", "kind"},
    {"Verbunden von", "peer"},
    {"Ziel", "target"},
    {"Adresse beim Kunden", "address"},
    {"Lokaler Link", "localLink"},
    {"Proxy", "proxyPort"},
    {"Offen", "open"},
    {"Empfangen", "received"},
    {"Gesendet", "sent"},
    {"PBX-Version", "pbx"},
    {"App", "app"},
};

std::vector<TListRow> ConnectionRows(const TTechLists& lists) {
    std::vector<TListRow> rows;
    for (const TTargetInfo& t : lists.targets) {
        // Without a local port there is no link to build, so the JSON gets null where Text would
        // have given an empty string.
        TCell local = t.lport == 0 ? TCell{"", nullptr} : Text(LocalLinkUrl(t.rport, t.lport));
        rows.push_back({Text(t.customer),
                        Text(t.mode),
                        Text(t.peer),
                        Text(t.tname),
                        Text(t.addr),
                        local,
                        Port(t.pport),
                        Number(t.open),
                        {FormatBytes(t.bin), t.bin},
                        {FormatBytes(t.bout), t.bout},
                        Text(t.pbx),
                        Text(t.appver)});
    }
    return rows;
}

// The heading of the last column asks a yes/no question, which is why its cells read "ja" or
// "nein" while the JSON field is a boolean.
const std::vector<TListColumn> kPairingColumns = {
    {"Kunde", "customer"},
    {"Prüfcode", "code"},
    {"Einwahlnummer", "number"},
    {"Verbunden von", "peer"},
    {"ersetzt bestehende Kopplung", "replaces"},
};

std::vector<TListRow> PairingRows(const TTechLists& lists) {
    std::vector<TListRow> rows;
    for (const TPairInfo& p : lists.pairs)
        rows.push_back(
            {Text(p.customer), Text(p.code), Text(p.number), Text(p.peer), Flag(p.replaces, "ja", "nein")});
    return rows;
}

const std::vector<TListColumn> kAccountColumns = {
    {"Benutzername", "user"},
    {"Rolle", "role"},
    {"Zugangsdaten", "credentials"},
    {"App-Einstellungen", "appSettings"},
    {"Zweiter Faktor", "secondFactor"},
    {"Status", "locked"},
    {"jetzt angemeldet", "online"},
    {"zuletzt aktiv", "lastActive"},
    {"Passwort geändert", "passwordChanged"},
    {"Angelegt", "created"},
};

// The rights as the accounts view words them; an administrator may do everything.
TCell Right(const TTechUser& user, int32_t right) {
    // The role outranks the stored right: an admin with right 0 is listed as 2, "ansehen +
    // ändern". For others 1 reads "ansehen", and a value other than 1 or 2 reads "kein Zugriff"
    // but keeps its number in the JSON.
    const int32_t effective = user.role == "admin" ? 2 : right;
    const char* text = effective == 2 ? "ansehen + ändern" : effective == 1 ? "ansehen" : "kein Zugriff";
    return {T(text), effective};
}

std::vector<TListRow> AccountRows(const TTechUserArray& users) {
    std::vector<TListRow> rows;
    for (const TTechUser& u : users)
        rows.push_back({Text(u.name), Text(u.role), Right(u, u.cred), Right(u, u.cfgedit),
                        Flag(u.tfa, "eingerichtet", "–"), Flag(u.locked, "gesperrt", "aktiv"),
                        Flag(u.online, "ja", "nein"), Text(u.lastActive), Text(u.pwChanged),
                        Text(u.created)});
    return rows;
}

}  // namespace

// Checks the whole command line before it connects, then logs in, waits for the first state,
// copies the lists, hangs up and only then formats and prints.
int RunList(const TCliContext& context, const std::vector<std::string>& argv) {
    TArguments args;
    std::string error;
    if (!ParseArguments(argv, WithLoginOptions({{"json", false}, {"filter", true}}), args, error))
        return UsageError("list", error);
    if (args.words.size() > 1) return UsageError("list", T("Zu viele Angaben."));
    const std::string kind = args.words.empty() ? "customers" : args.words[0];
    // The selections of columns and rows below treat whatever is left over as accounts, so a new
    // kind must be added here and in both of them.
    if (kind != "customers" && kind != "connections" && kind != "pairings" && kind != "accounts")
        return UsageError("list", T("Unbekannte Liste: ") + kind);

    TTechClient client(context.settings.FirstPort);
    LoadPorts(context, client);
    if (const int code = LogIn(context, args, client); code != kExitOk) return code;
    // The role is known only after the login, so this check cannot move up to the other argument
    // checks.
    if (kind == "accounts" && client.Role() != "admin") {
        client.Disconnect();
        PrintError(T("Die Konten sieht nur ein Administrator."));
        return kExitNotAllowed;
    }
    // Reading the lists any earlier could give empty or partial ones. No Disconnect is needed on
    // failure, since ConnectionLost has already done it.
    if (const int code = WaitForFirstState(client); code != kExitOk) return code;

    // Both results are held by value, so the rows can be built after the connection has ended. The
    // accounts are fetched only for their own list; the other kinds leave the array empty and
    // unused.
    const TTechLists lists = client.GetLists();
    const TTechUserArray users = kind == "accounts" ? client.GetUsers() : TTechUserArray();
    SavePorts(context, client);
    client.Disconnect();
    const std::vector<TListColumn>& columns = kind == "customers"     ? kCustomerColumns
                                              : kind == "connections" ? kConnectionColumns
                                              : kind == "pairings"    ? kPairingColumns
                                                                      : kAccountColumns;
    std::vector<TListRow> rows = kind == "customers"     ? CustomerRows(lists)
                                 : kind == "connections" ? ConnectionRows(lists)
                                 : kind == "pairings"    ? PairingRows(lists)
                                                         : AccountRows(users);
    // The filter looks at the table texts even with --json: in German "gesperrt" finds locked
    // accounts, though their JSON says true. It matches parts of a text, so "verbunden" also keeps
    // the rows with "nicht verbunden".
    rows = FilterRows(std::move(rows), args.Value("filter"));
    std::cout << (args.Has("json") ? JsonLines(columns, rows) : TableText(columns, rows)) << std::flush;
    return kExitOk;
}

}  // namespace kvn::cli
