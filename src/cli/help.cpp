/*
 * Builds the help and version texts of the command line from constant tables. The texts are stored
 * in German and pass through T when a function is called, so the language must be set before that.
 * GeneralHelp lists the verbs in one line each; VerbHelp gives one verb's full text. Both append
 * the same login options and exit codes.
 */
#include "cli/help.h"

#include "kvnlang/kvnlang.h"
#include "kvnupdate/clientversion.h"

namespace kvn::cli {

namespace {

// German first, as every text of the program; the table has the English.
constexpr char kLoginOptions[] =
    "Anmeldung (alle Befehle außer --help und --version):\n"
    "  --ini DATEI         andere Einstellungsdatei statt der kvnclient.ini des Clients\n"
    "  --user NAME         Benutzername (sonst der gespeicherte)\n"
    "  --fingerprint FP    Fingerabdruck des Servers bestätigen; jeder andere Schlüssel wird abgelehnt\n"
    "  --password-stdin    das Passwort als eine Zeile von der Standardeingabe lesen\n"
    "  --code CODE         Code des zweiten Faktors\n"
    "Ohne --password-stdin gilt KVN_PASSWORD, sonst fragt kvn im Terminal ohne Anzeige.";

// Has to agree with TExitCode, since scripts rely on these numbers. The block goes to T as one
// text, so a changed line here also needs its counterpart in the translation table.
constexpr char kExitCodes[] =
    "Rückgabewerte:\n"
    "  0  in Ordnung\n"
    "  1  sonstiger Fehler (Anfrage abgelehnt, kein Browser)\n"
    "  2  Aufruf falsch oder Eingabe fehlt\n"
    "  3  Anmeldung abgelehnt\n"
    "  4  Server nicht erreichbar\n"
    "  5  Fingerabdruck nicht bestätigt oder Schlüssel des Servers geändert\n"
    "  6  Verbindung verloren\n"
    "  7  keine Berechtigung";

// One line of the general help per verb.
struct TVerbLine {
    // Printed untranslated, because it is what the user types.
    const char* verb;
    // German text, translated only when the line is built.
    const char* summary;
};

// The order here is the order in the general help. "--version" is listed although it has no entry
// in kVerbHelp, so VerbHelp returns an empty text for it.
const TVerbLine kVerbLines[] = {
    {"login", "beim Server anmelden und Adresse und Benutzer speichern"},
    {"list", "Kunden, Verbindungen, Kopplungen oder Konten zeigen"},
    {"forward", "lokale Ports der Ziele offen halten und ihre Adressen schreiben"},
    {"open", "ein Ziel im Browser öffnen"},
    {"credentials", "die Zugangsdaten eines Kunden lesen"},
    {"--version", "Version zeigen"},
};

struct TVerbHelp {
    // Compared exactly, including case.
    const char* verb;
    const char* text;
};

// These texts describe behaviour that lives in the verbs, so the two must change together. For
// forward, for example, the option names and whether they take a value are set in RunForward, the
// tab-separated line in PrintTarget, and the results 0, 1 and 6 come out of KeepForwarding.
const TVerbHelp kVerbHelp[] = {
    {"login",
     "kvn login [ADRESSE] [--user NAME]\n"
     "Meldet sich beim KVN-Server an (Adresse ws://… oder wss://…, sonst die gespeicherte) und speichert "
     "Adresse und Benutzer wie der Desktop-Client. Beim ersten Kontakt fragt kvn nach dem Fingerabdruck "
     "des Servers. Die Ersteinrichtung und ein verlangtes neues Passwort gehen nur im Desktop-Client."},
    {"list",
     "kvn list [customers|connections|pairings|accounts] [--json] [--filter TEXT]\n"
     "Zeigt die Kunden (Vorgabe), die offenen Verbindungen, die wartenden Kopplungen oder die Konten "
     "(nur Administratoren) als Tabelle.\n"
     "  --json           ein JSON-Objekt je Zeile mit englischen Feldnamen\n"
     "  --filter TEXT    nur Zeilen, die TEXT enthalten (Groß-/Kleinschreibung egal)"},
    {"forward",
     "kvn forward [KUNDE [ZIEL]] [--once] [--port N]\n"
     "Meldet sich an, hält die lokalen Ports der passenden Ziele offen und schreibt je Ziel eine Zeile "
     "KUNDE<TAB>ZIEL<TAB>http://127.0.0.1:PORT, sobald es erscheint; verschwindet es, steht \"-\" statt "
     "der Adresse. Läuft bis Strg+C oder SIGTERM (Rückgabe 0) oder bis der Server die Verbindung beendet "
     "(Rückgabe 6).\n"
     "Jedes Ziel bekommt nach einem Neustart wieder seinen Port, wenn er frei ist.\n"
     "  --once    die Zeilen einmal schreiben und enden\n"
     "  --port N  KUNDE ZIEL fest auf den lokalen Port N legen (bleibt gemerkt); ist er belegt, meldet "
     "kvn das (Rückgabe 1) statt einen anderen zu nehmen; --port 0 hebt die Festlegung auf"},
    {"open",
     "kvn open KUNDE [ZIEL]\n"
     "Öffnet das Ziel (sonst das erste des Kunden) wie der Desktop-Client in Edge, Chrome oder Chromium, "
     "mit dem Browser-Profil des Kunden und seinem lokalen Proxy-Port ([Browser] Path in kvnclient.ini "
     "wählt den Browser). Die lokalen Ports bleiben offen bis Strg+C oder SIGTERM."},
    {"credentials",
     "kvn credentials KUNDE [--show]\n"
     "Liest die Zugangsdaten des Kunden mit denselben Regeln wie der Dialog im Desktop-Client: Recht "
     "„Zugangsdaten“, Anmeldung mit zweitem Faktor und, bei Zero Knowledge, ein freigegebener PC.\n"
     "  --show    den Text auf die Standardausgabe schreiben (sonst nur, ob es ihn gibt)"},
};

}  // namespace

// Puts the sections together in a fixed order with blank lines between them. Each section is
// translated on its own, so the verb names and the layout are the same in every language.
std::string GeneralHelp() {
    std::string verbs;
    for (const TVerbLine& line : kVerbLines) {
        std::string verb = line.verb;
        // Pads the name to a column of 13 so the summaries line up: "login" gets eight blanks and
        // "credentials", the longest, gets two. resize also shortens, so a verb of more than 13
        // characters would be cut off.
        verb.resize(13, ' ');
        verbs += "  " + verb + T(line.summary) + "\n";
    }
    return T("kvn – der KVN-Client für die Kommandozeile") + "\n\n" +
           T("Aufruf: kvn BEFEHL [OPTIONEN]   (kvn BEFEHL --help zeigt die Hilfe des Befehls)") + "\n\n" +
           T("Befehle:") + "\n" + verbs + "\n" + T(kLoginOptions) + "\n\n" + T(kExitCodes) + "\n";
}

// An empty result means that there is no help for this verb, which lets the caller tell an unknown
// verb from a known one.
std::string VerbHelp(const std::string& verb) {
    for (const TVerbHelp& help : kVerbHelp)
        if (verb == help.verb)
            return T(help.text) + "\n\n" + T(kLoginOptions) + "\n\n" + T(kExitCodes) + "\n";
    return {};
}

// Not translated, so the output has the same form in every language. Starting from a std::string
// makes the plus a concatenation.
std::string VersionText() {
    return std::string("kvn ") + ClientVersion();
}

}  // namespace kvn::cli
