/*
 * Puts the zero-knowledge state, the device lists and the recovery key file into words, without
 * touching any window. The functions keep no state and work only from their arguments. Modes are
 * compared as exact strings, and whatever is neither "on" nor "off" counts as not set up yet.
 */
#include "clientform/credentials/zktexts.h"

#include "clientform/customers/customertexts.h"
#include "kvnlang/asciitext.h"
#include "kvnlang/kvnlang.h"

namespace kvn {

namespace {

// At most count characters, never cutting a UTF-8 character in two.
std::string Head(const std::string& text, int count) {
    size_t end = 0;
    for (int chars = 0; end < text.size() && chars < count; ++chars) {
        // Steps over the lead byte, then over its continuation bytes, which have the form
        // 10xxxxxx. For "äb" (C3 A4 62) and a count of 1, end goes to 1 and then 2, so the whole
        // "ä" is kept.
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return text.substr(0, end);
}

}  // namespace

std::string ZkStateText(const std::string& mode) {
    if (mode == "on") return "an – die Zugangsdaten sind nur auf freigegebenen PCs lesbar";
    if (mode == "off") return "aus – der Server verschlüsselt die Zugangsdaten mit seinem eigenen Schlüssel";
    return "wird eingerichtet, sobald sich ein Administrator mit zweitem Faktor anmeldet";
}

std::string RecoveryKeyFileText(const std::string& serverUrl, const std::string& created,
                                const std::string& user, const std::string& keyText) {
    // The key stands alone between two blank lines. The returned string contains it in plain form,
    // so the caller has to wipe it after use.
    const char* const nl = "\r\n";
    return T("KVN – Wiederherstellungsschlüssel für Zero Knowledge") + nl + T("Server: ") + serverUrl + nl +
           T("Erstellt: ") + created + T(" von ") + user + nl + nl + TrimBlanksAndControls(keyText) + nl +
           nl + T("Sicher aufbewahren (Tresor, Passwort-Manager) und nicht auf dem KVN-Server ablegen.") +
           nl +
           T("Damit kann ein Administrator die Zugangsdaten der Kunden wieder lesbar machen, wenn alle "
             "freigegebenen PCs verloren sind.") +
           nl;
}

// Gives exactly one row per device in the same order; TZkApprovalsDialog::Selected relies on this
// to get from a row back to its device.
std::vector<TZkDeviceRow> ZkDeviceRows(const TZkDeviceArray& devices, const std::string& ownPub) {
    std::vector<TZkDeviceRow> rows;
    for (const TZkDevice& d : devices) {
        TZkDeviceRow row;
        // Only the state "ok" counts as approved; any other value is shown as waiting.
        row.approved = d.state == "ok";
        // An empty ownPub marks no row, even if a device has an empty key too. Sixteen characters
        // hold a stamp such as "05.03.2026 14:07" and drop anything after the minutes. The last
        // cell stays empty until the PC is approved.
        row.cells = {d.user,
                     d.device + (!ownPub.empty() && d.pub == ownPub ? T("  (dieser PC)") : ""),
                     d.code,
                     row.approved ? "freigegeben" : "wartet auf Freigabe",
                     Head(d.created, 16),
                     row.approved ? d.by + "  " + Head(d.at, 16) : std::string()};
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string ZkRotationRowText(const TZkDevice& device, bool own) {
    const std::string text =
        FillText(T("%s von %s – Prüfcode %s"), {device.device, device.user, device.code});
    return own ? text + T("  (dieser PC)") : text;
}

std::string ZkApprovalsInfo(const std::string& mode, bool ownKey) {
    std::string info;
    if (mode == "on")
        info =
            T("Zero Knowledge für Zugangsdaten ist an. Vor dem Freigeben den Prüfcode mit dem Techniker "
              "vergleichen "
              "(z. B. am Telefon) – ") +
            T("er sieht ihn, wenn er die Zugangsdaten öffnen will. Nach dem Entziehen erzeugt dieser PC "
              "einen "
              "neuen Schlüssel ") +
            T("für alle Zugangsdaten, damit auch eine alte Kopie auf dem entzogenen PC nichts mehr nützt.");
    else if (mode == "off")
        info =
            T("Zero Knowledge für Zugangsdaten ist aus: Der Server verschlüsselt die Zugangsdaten mit seinem "
              "eigenen Schlüssel.");
    else
        info = T("Zero Knowledge ist noch nicht eingerichtet.");
    // Added only while the mode is "on", since without its own key this PC has nothing to pass on
    // to others.
    if (mode == "on" && !ownKey)
        info +=
            "\r\n" + T("Dieser PC ist selbst noch nicht freigegeben und kann deshalb keine anderen freigeben "
                       "(ggf. „Wiederherstellen …“).");
    return info;
}

}  // namespace kvn
