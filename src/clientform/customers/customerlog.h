#pragma once

#include <QMetaObject>
#include <string>

namespace kvn {

class TCustomersView;
class TTechClient;
class TWindowServices;

// The customer log: the viewer opened from a customer's "Protokoll" action and the retention set
// on the server tab.
class TCustomerLog {
  public:
    // Opens the viewer on the customers view's "Protokoll" action.
    TCustomerLog(TTechClient& client, TWindowServices& window, TCustomersView& customers);
    ~TCustomerLog();
    TCustomerLog(const TCustomerLog&) = delete;
    TCustomerLog& operator=(const TCustomerLog&) = delete;

    // The viewer for the customer with that display text and key; an empty key: the server keeps
    // no customer log.
    void CustomerLogDialog(const std::string& display, const std::string& key);
    // "Aufbewahrung …" of the server tab.
    void CustomerLogRetention();

  private:
    TTechClient& client_;
    TWindowServices& window_;
    QMetaObject::Connection action_;
};

}  // namespace kvn
