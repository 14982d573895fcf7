#pragma once

#include <cstdint>
#include <memory>

#include "techclient/records.h"
#include "techclient/techclient.h"

namespace kvn {

// One copy of what the connections and customers views show, taken from the protocol client
// under its lock; both views rebuild from the same copy on a refresh tick.
struct TViewState {
    TTargetInfoArray targets;
    TTechCustomerArray customers;
    TPairInfoArray pairs;
    bool isAdmin = false;
    int32_t credRight = 0;  // right to the credentials
    int32_t cfgRight = 0;   // right to change app settings
};

using TViewStatePtr = std::shared_ptr<const TViewState>;

TViewStatePtr TakeViewState(const TTechClient& client);

// Hands out the views' copy of the state: a new one only when the client's lists changed since
// the last, else the same copy again, so that a view sees at a glance that nothing changed.
class TViewStateSource {
  public:
    TViewStatePtr Take(const TTechClient& client);

  private:
    TTechListsKey key_;
    TViewStatePtr state_;
};

}  // namespace kvn
