#pragma once

#include <QStringList>
#include <string>

#include "clientform/shared/viewstate.h"

namespace kvn {

// What the connections and customers views share for the program's run. The window owns it and
// sets the filters from the header's search field and the tiles.
struct TViewContext {
    TViewStateSource states;        // both views rebuild from the same copy of the client's state
    QString filterText;             // the search text, trimmed and in lower case
    int tileFilter = 0;             // a TCustomerFilter (customers/customerlist.h)
    QStringList expandedCustomers;  // whose target rows the connections grid shows expanded
    QStringList openedCustomers;    // opened from this client since the program started
    std::string newestAppVersion;   // among the customers of the customers view's last rebuild

    void AddOpenedCustomer(const QString& name) {
        if (!openedCustomers.contains(name)) openedCustomers.append(name);
    }
};

}  // namespace kvn
