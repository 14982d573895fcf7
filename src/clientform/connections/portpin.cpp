/*
 * Lets the user fix or release the local port of one target. The dialog repeats until the entry is
 * valid or cancelled; then the pin is given to the client, the client's port memory is saved, and
 * the client is asked whether the port is taken. A failed save or a taken port leads to a warning,
 * and the pin stays set in the client in both cases.
 */
#include "clientform/connections/portpin.h"

#include <QStringList>
#include <algorithm>

#include "clientform/customers/customertexts.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/dialogs.h"
#include "kvnui/inputdialog.h"
#include "kvnui/qtext.h"
#include "techclient/portmemory.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

constexpr char kCaption[] = "Lokalen Port festlegen";

// The port typed: 0 for an empty field or "0" (no pin); false when it is no port one may pin.
bool ReadPort(const QString& text, uint16_t& port) {
    const QString trimmed = text.trimmed();
    // The comma expression sets port to 0 and returns true, so an empty field counts as valid
    // input.
    if (trimmed.isEmpty()) return port = 0, true;
    bool number = false;
    const int value = trimmed.toInt(&number);
    // 0 passes as "no pin", 1024 and 65535 are the limits, while 80, 65536, -5 and "abc" are
    // refused. The check also ensures that the cast below loses nothing.
    if (!number || (value != 0 && (value < kLowestPinnedPort || value > 65535))) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

void PinTargetPort(QWidget* owner, TTechClient& client, const std::string& iniPath,
                   const std::string& serverUrl, const TTargetInfo& target) {
    // The same key finds the existing pin here and the target in the list of taken ports at the
    // end.
    const std::string pin = TTechClient::PinKey(target.customer, target.tname);
    const std::string name = target.customer + " / " + target.tname;
    const TPortMemory memory = client.GetPortMemory();
    const auto pinned = memory.pinned.find(pin);
    // An existing pin is preferred to the port in use, so it is shown even while the target has no
    // local port. Without either, the field starts empty.
    const uint16_t shown = pinned != memory.pinned.end() ? pinned->second : target.lport;
    QStringList values{shown != 0 ? QString::number(shown) : QString()};
    const QString text =
        QStr(FillText(T("Fester lokaler Port für „%s“: er bleibt über einen Neustart hinaus und gilt "
                        "auch für „kvn forward“ (1024 bis 65535). Leer oder 0: der Port wird "
                        "wieder frei vergeben."),
                      {name}));
    uint16_t port = 0;
    for (;;) {
        // The dialog writes the entry back into values, so after an error the user can correct
        // what was typed. Cancelling returns before anything is changed.
        if (!InputDialog(owner, TQ(kCaption), text, {TQ("Lokaler Port")}, values, {false})) return;
        if (ReadPort(values.front(), port)) break;
        MessageDlgT(kCaption,
                    "Der Port muss eine Zahl von 1024 bis 65535 sein (leer oder 0: nicht festgelegt).",
                    TMsgDlgType::Error, mbOK);
    }
    // Must come before the save, which reads the port memory back from the client and would
    // otherwise store the old pins.
    client.PinLocalPort(target.customer, target.tname, port);
    if (!SavePortMemory(iniPath, serverUrl, client.GetPortMemory(), client.PortsSeen(), PortMemoryToday()))
        MessageDlgT(kCaption,
                    "Die Einstellungsdatei ließ sich nicht speichern; der Port gilt nur bis zum Beenden.",
                    TMsgDlgType::Warning, mbOK);
    const std::vector<std::string> taken = client.PinnedPortsTaken();
    // The list holds pin keys, not port numbers, so only this target's own conflict is reported
    // here.
    if (std::find(taken.begin(), taken.end(), pin) != taken.end())
        MessageDlgT(
            kCaption,
            FillText(T("Der lokale Port %s ist belegt. „%s“ bekommt ihn, sobald er frei ist; bis dahin "
                       "hat das Ziel keinen lokalen Port."),
                     {std::to_string(port), name}),
            TMsgDlgType::Warning, mbOK);
}

}  // namespace kvn
