// The customer log: the viewer opened from a customer's "Protokoll" action and the retention set
// on the server tab.
#include "clientform/customers/custlogtexts.h"
#include "clientform/customers/customerlist.h"
#include "clientform/customers/customerlogdialog.h"
#include "clientform/customers/customersview.h"
#include "clientform/window/frmclient.h"
#include "kvnui/dialogs.h"
#include "kvnui/inputdialog.h"
#include "kvnui/qtext.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

constexpr char kCaption[] = "Kundenprotokoll";

}  // namespace

void TfrmClient::CustomerLogDialog(const std::string& display, const std::string& key) {
    // The key is the customer's cid. The customers grid offers the log icon only when it is
    // filled, so this message serves calls that arrive without one.
    if (key.empty()) {
        MessageDlgT(kCaption,
                    "Das Kundenprotokoll gibt es ab KVN-Server 2.2.0. Bitte den Server aktualisieren.",
                    TMsgDlgType::Information, mbOK);
        return;
    }
    TCustomerLogDialog dialog(*this, display, key);
    dialog.Run();
}

void TfrmClient::CustomerLogRetention() {
    const int32_t days = client_->GetCustlogDays();
    // A negative number stands for a server without the log. Zero must pass, because it is the
    // valid setting for unlimited retention.
    if (days < 0) {
        MessageDlgT(kCaption, "Das Kundenprotokoll gibt es ab KVN-Server 2.2.0.", TMsgDlgType::Information,
                    mbOK);
        return;
    }
    // Carries the current setting into the input dialog and the entered text back out.
    QStringList values{QString::number(days)};
    if (!InputDialog(
            this, TQ("Aufbewahrung des Kundenprotokolls"),
            TQ("Wie viele Tage sollen Verbindungen, Zugriffe und Änderungen je Kunde aufbewahrt werden? "
               "0 = unbegrenzt. ") +
                TQ("Ältere Einträge löscht der Server einmal am Tag. Einträge gelöschter Kunden bleiben bis "
                   "zum Ablauf der Frist."),
            {TQ("Tage (0 = unbegrenzt)")}, values, {false}))
        return;
    int32_t chosen = 0;
    // Text that is not accepted ends here with a warning, so the server's setting stays unchanged.
    if (!ParseRetentionDays(StdStr(values.front()), chosen)) {
        MessageDlgT(kCaption, "Bitte eine Zahl von 0 bis 3650 eingeben.", TMsgDlgType::Warning, mbOK);
        return;
    }
    client_->SetCustlogDays(chosen);
}

void TfrmClient::ConnectCustomerLogAction() {
    connect(dialView_, &TCustomersView::CustomerActionRequested, this,
            [this](int action, const TDialRow& row) {
                // The signal carries every grid action except deletion, so the other actions have
                // to be ignored here. The view must exist before this connection is made.
                if (action == acCustomerLog) CustomerLogDialog(row.Customer.name, row.Customer.cid);
            });
}

}  // namespace kvn
