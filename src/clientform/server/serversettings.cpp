/*
 * Handles the dialogs for language, display name and server address, and takes over what the
 * server reports about them. Values travel two ways: a dialog sends a change through the client
 * object and, for languages, also stores it in the local settings file, while the two Take methods
 * compare the server's state with the local values on each refresh tick. They act only on a
 * difference, so repeated ticks do not write or announce the same thing again. A changed language
 * takes effect with a restart, which OfferRestart carries out.
 */
#include "clientform/server/serversettings.h"

#include "clientform/server/serverview.h"
#include "clientform/shared/localsettings.h"
#include "clientform/shared/windowservices.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/choicedialog.h"
#include "kvnui/dialogs.h"
#include "kvnui/inputdialog.h"
#include "kvnui/qtext.h"
#include "kvnui/qtlanguage.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

// The languages of the own-language dialog's items, in order.
const char* const kOwnLanguages[] = {"", "de", "en"};

std::string Trimmed(const QString& text) {
    return StdStr(text.trimmed());
}

bool StartSelf(std::string& error) {
    const std::string exe = ExecutablePath();
    // Without a known path there is nothing to start; the error text is set here because
    // StartProcess is not reached.
    if (exe.empty()) {
        error = T("Der Ordner des laufenden Programms ist nicht bekannt.");
        return false;
    }
    // The new instance gets no arguments and starts in the program's own folder.
    return StartProcess(exe, {}, ExecutableDir(), error);
}

}  // namespace

// The client, window, settings and view are kept as references and must outlive this object; the
// callback is moved in.
TServerSettings::TServerSettings(TTechClient& client, TWindowServices& window, TLocalSettings& local,
                                 TServerView& view, TConfirmClose confirmClose)
    : client_(client), window_(window), local_(local), view_(view), confirmClose_(std::move(confirmClose)) {}

void TServerSettings::LoadLanguageSettings(TLocalSettings& local) {
    // The order matters: EffectiveLanguage needs the values just read, and Qt's own texts are
    // switched last to the language then in force.
    local.Values = LoadClientSettings(local.IniPath);
    SetLanguage(EffectiveLanguage(local.Values));
    LoadTable();
    UseQtLanguage(Language());
}

void TServerSettings::OwnLanguageDialog() {
    // This is a reference to the stored setting, not a copy, so it changes together with the
    // assignment further down; the comparison has to come before that.
    const std::string& own = local_.Values.ClientLanguage;
    const QString serverDefault =
        TQ("Standard des Servers") +
        (local_.Values.ServerLanguage == "en" ? QStringLiteral(" (English)") : QStringLiteral(" (Deutsch)"));
    // The entries must stay in the order of kOwnLanguages, whose index is the result: 0 follows
    // the server, 1 is German, 2 is English. A stored value other than "de" or "en" preselects 0.
    const int choice =
        ChoiceDialog(window_.DialogParent(), TQ("Sprache des KVN-Clients"), TQ(" Sprache auf diesem PC "),
                     {serverDefault, QStringLiteral("Deutsch"), QStringLiteral("English")},
                     own == "de"   ? 1
                     : own == "en" ? 2
                                   : 0,
                     {380, 172, {12, 10, 356, 110}, 132});
    // A negative result means cancelled and must be caught before it is used as an index.
    if (choice < 0 || kOwnLanguages[choice] == own) return;
    local_.Values.ClientLanguage = kOwnLanguages[choice];
    SaveClientLanguage(local_.IniPath, local_.Values.ClientLanguage);
    view_.RefreshLanguageRow();
    OfferRestart();
}

void TServerSettings::ServerLanguageDialog() {
    // The role is checked first, so a technician without admin rights learns that reason rather
    // than the one about the server version.
    if (client_.Role() != "admin") {
        MessageDlgT("Sprache", "Die Standardsprache des Servers kann nur ein Administrator ändern.",
                    TMsgDlgType::Information, mbOK);
        return;
    }
    // An empty report is how a server without this setting shows itself.
    if (client_.GetServerLang().empty()) {
        MessageDlgT("Sprache", "Die Standardsprache lässt sich erst ab KVN-Server 2.3.0 einstellen.",
                    TMsgDlgType::Information, mbOK);
        return;
    }
    const int choice = ChoiceDialog(
        window_.DialogParent(), TQ("Standardsprache des Servers"),
        TQ(" für alle Techniker ohne eigene Wahl "), {QStringLiteral("Deutsch"), QStringLiteral("English")},
        local_.Values.ServerLanguage == "en" ? 1 : 0, {380, 148, {12, 10, 356, 86}, 108});
    if (choice < 0) return;
    const std::string language = choice == 1 ? "en" : "de";
    // Choosing the language already in force sends nothing and writes nothing.
    if (language == local_.Values.ServerLanguage) return;
    client_.SetServerLang(language);
    // Stored locally right after sending, so the language row and the restart check below work
    // with the new value without waiting for the server's report.
    local_.Values.ServerLanguage = language;
    SaveServerLanguage(local_.IniPath, language);
    view_.RefreshLanguageRow();
    // An own language on this PC overrides the server's default, so a new default changes nothing
    // here and no restart is offered.
    if (local_.Values.ClientLanguage.empty()) OfferRestart();
}

void TServerSettings::TakeServerLanguage() {
    const std::string reported = client_.GetServerLang();
    // The report is normalised before it is compared, because the stored value is normalised too;
    // otherwise a different spelling would rewrite the settings file on every tick.
    if (reported.empty() || NormalizeLanguage(reported) == local_.Values.ServerLanguage) return;
    local_.Values.ServerLanguage = NormalizeLanguage(reported);
    SaveServerLanguage(local_.IniPath, local_.Values.ServerLanguage);
}

void TServerSettings::OfferRestart() {
    const std::string target = EffectiveLanguage(local_.Values);
    // Compares with the language the texts are shown in, not with the previous setting. Switching
    // from the default "de" to an own "de" therefore asks nothing.
    if (target == Language()) return;
    // Asked in the language the client is about to speak, past the translation table.
    const bool english = target == "en";
    const QString caption = english ? QStringLiteral("Language") : QStringLiteral("Sprache");
    const QString question =
        english
            ? QStringLiteral("The language changes when the KVN client is restarted. Restart now?")
            : QStringLiteral("Die Sprache wechselt beim nächsten Start des KVN-Clients. Jetzt neu starten?");
    const std::vector<std::pair<QString, int>> buttons =
        english ? std::vector<std::pair<QString, int>>{{QStringLiteral("Yes"), mrYes},
                                                       {QStringLiteral("No"), mrNo}}
                : std::vector<std::pair<QString, int>>{{QStringLiteral("Ja"), mrYes},
                                                       {QStringLiteral("Nein"), mrNo}};
    if (QuestionDlgPlain(caption, question, TMsgDlgType::Confirmation, buttons) != mrYes) return;
    // The last point at which the restart can be called off; nothing has been disconnected yet.
    if (!confirmClose_(TQ("geschlossen wird"))) return;
    // The old connection is given up before the new instance starts, so the two do not overlap.
    client_.Disconnect();
    std::string error;
    // RestartStarter goes first when one is set. A failed start is only reported: the connection
    // is already closed, and the program ends either way.
    if (!(RestartStarter ? RestartStarter(error) : StartSelf(error)))
        MessageDlgT("Sprache", T("Der Client ließ sich nicht neu starten: ") + error, TMsgDlgType::Error,
                    mbOK);
    window_.EndProgram();
}

void TServerSettings::DisplayNameDialog() {
    const std::string own = client_.GetServerNameOwn();
    // Without an entered name the field shows the name the server currently goes by, as a starting
    // point.
    QStringList values{QStr(own.empty() ? client_.GetServerName() : own)};
    if (!InputDialog(
            window_.DialogParent(), TQ("Anzeigename des Servers"),
            TQ("Dieser Name steht in allen KVN-Clients oben in der Kopfleiste und im Fenstertitel - so sieht "
               "jeder Techniker sofort, ") +
                TQ("an welchem KVN-Server er angemeldet ist (z. B. Firmenname). Höchstens 60 Zeichen.\r\n"),
            {TQ("Anzeigename")}, values, {false}))
        return;
    const std::string name = Trimmed(values[0]);
    // Compared with the entered name, not with the text the field started with. If none was
    // entered, confirming the suggested name unchanged sends it as the entered one; clearing the
    // field removes an existing entry.
    if (name != own) client_.SetServerName(name);
}

void TServerSettings::ServerAddressDialog() {
    const std::string pushed = client_.GetTechUrl();
    // Starts with the address already being announced, or with the one used for this login when
    // there is none.
    QStringList values{pushed.empty() ? QStr(local_.LoginUrl) : QStr(pushed)};
    if (!InputDialog(window_.DialogParent(), TQ("Serveradresse für die KVN-Clients ändern"),
                     TQ("Neue Adresse, unter der die Techniker den KVN-Server künftig erreichen. Angemeldete "
                        "KVN-Clients "
                        "übernehmen sie sofort, ") +
                         TQ("alle anderen bei ihrer nächsten Anmeldung - sie verbinden sich danach von "
                            "selbst mit der neuen "
                            "Adresse. ") +
                         TQ("Leer lassen = nichts mehr mitteilen.\r\n") +
                         TQ("Vorher: DNS, Reverse Proxy und Zertifikat für den neuen Namen einrichten. Die "
                            "Kunden-Apps "
                            "ziehen getrennt um ") +
                         TQ("(Reiter „Kunden / Dial In“)."),
                     {QStringLiteral("Neue Serveradresse (wss://…)")}, values, {false}))
        return;
    const std::string address = Trimmed(values[0]);
    // Measured against the announced address, so confirming the login address that was filled in
    // still counts as a change when nothing is announced yet.
    if (SameAddress(address, pushed)) return;
    // An empty address ends the announcement and is sent without a question; only a real address,
    // which moves all clients, has to be confirmed.
    if (!address.empty() &&
        MessageDlgT(
            "Serveradresse ändern",
            T("Allen KVN-Clients diese neue Serveradresse mitteilen?\r\n\r\n    ") + address +
                T("\r\n\r\nBitte vorher prüfen, dass der Server unter dieser Adresse erreichbar ist. Ist sie "
                  "es nicht, ") +
                T("bietet der Client bei der Anmeldung die bisherige Adresse wieder an."),
            TMsgDlgType::Confirmation, mbYes | mbNo) != mrYes)
        return;
    client_.SetServerUrl(address);
}

void TServerSettings::TakePushedAddress() {
    const std::string techUrl = client_.GetTechUrl();
    // The qualifier is needed: inside the class the plain name finds this method, not the free
    // function that does the work. lastPushedUrl_ is handed in so that an address already dealt
    // with is remembered from tick to tick; the message appears only when the function returns
    // true.
    if (!kvn::TakePushedAddress(local_.IniPath, local_.Values, local_.LoginUrl, techUrl,
                                client_.GetLanDirect(), lastPushedUrl_))
        return;
    MessageDlgT(
        "Neue Serveradresse",
        T("Der KVN-Server hat eine neue Adresse:\r\n\r\n    ") + techUrl + "\r\n\r\n" +
            T("Sie ist gespeichert und gilt ab der nächsten Anmeldung. Die laufende Verbindung bleibt "
              "bestehen."),
        TMsgDlgType::Information, mbOK);
}

}  // namespace kvn
