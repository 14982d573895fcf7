/*
 * Connects the customers view and the server tab with the customer log. A requested log action
 * opens the viewer as a modal dialog, provided the customer has a log key; the retention is read
 * from the client, edited in an input dialog and sent back only when it is valid. Both paths end
 * with a message when the server offers no log.
 */
#include "clientform/customers/customerlog.h"

#include "clientform/customers/custlogtexts.h"
#include "clientform/customers/customerlist.h"
#include "clientform/customers/customerlogdialog.h"
#include "clientform/customers/customersview.h"
#include "clientform/shared/windowservices.h"
#include "kvnui/dialogs.h"
#include "kvnui/inputdialog.h"
#include "kvnui/qtext.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

constexpr char kCaption[] = "Kundenprotokoll";

}  // namespace

TCustomerLog::TCustomerLog(TTechClient& client, TWindowServices& window, TCustomersView& customers)
    : client_(client), window_(window) {
    action_ = QObject::connect(&customers, &TCustomersView::CustomerActionRequested,
                               [this](int action, const TDialRow& row) {
                                   if (action == acCustomerLog)
                                       CustomerLogDialog(row.Customer.name, row.Customer.cid);
                               });
}

// The connected lambda captures this and has no context object that would end the connection, so
// it has to be cut before the object goes.
TCustomerLog::~TCustomerLog() {
    QObject::disconnect(action_);
}

void TCustomerLog::CustomerLogDialog(const std::string& display, const std::string& key) {
    if (key.empty()) {
        MessageDlgT(kCaption,
                    "Das Kundenprotokoll gibt es ab KVN-Server 2.2.0. Bitte den Server aktualisieren.",
                    TMsgDlgType::Information, mbOK);
        return;
    }
    TCustomerLogDialog dialog(client_, window_, display, key);
    dialog.Run();
}

void TCustomerLog::CustomerLogRetention() {
    const int32_t days = client_.GetCustlogDays();
    // Only a negative value means that there is no log; 0 is a valid setting and stands for
    // unlimited.
    if (days < 0) {
        MessageDlgT(kCaption, "Das Kundenprotokoll gibt es ab KVN-Server 2.2.0.", TMsgDlgType::Information,
                    mbOK);
        return;
    }
    // Carries the current value into the dialog and the typed one back.
    QStringList values{QString::number(days)};
    if (!InputDialog(
            window_.DialogParent(), TQ("Aufbewahrung des Kundenprotokolls"),
            TQ("Wie viele Tage sollen Verbindungen, Zugriffe und Änderungen je Kunde aufbewahrt werden? "
               "0 = unbegrenzt. ") +
                TQ("Ältere Einträge löscht der Server einmal am Tag. Einträge gelöschter Kunden bleiben bis "
                   "zum Ablauf der Frist."),
            {TQ("Tage (0 = unbegrenzt)")}, values, {false}))
        return;
    int32_t chosen = 0;
    // An invalid entry ends the input with a message; nothing is sent and the old retention stays.
    if (!ParseRetentionDays(StdStr(values.front()), chosen)) {
        MessageDlgT(kCaption, "Bitte eine Zahl von 0 bis 3650 eingeben.", TMsgDlgType::Warning, mbOK);
        return;
    }
    client_.SetCustlogDays(chosen);
}

}  // namespace kvn
