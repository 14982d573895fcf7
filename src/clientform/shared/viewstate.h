#pragma once

#include <cstdint>
#include <memory>

#include "techclient/records.h"
#include "techclient/techclient.h"

namespace kvn {

// One copy of what the connections and customers views show (the lists, the role and the rights),
// taken from the protocol client under its lock; both views rebuild from the same copy on a
// refresh tick.
struct TViewState : TTechLists {
    bool isAdmin = false;
};

using TViewStatePtr = std::shared_ptr<const TViewState>;

// A copy of its own, outside a source's turns.
TViewStatePtr TakeViewState(const TTechClient& client);

// Hands out the views' copy of the state: a new one only when the client's lists changed since
// the last, else the same copy again, so that a view sees at a glance that nothing changed. It
// takes turns between two copies and refills the older one once no view holds it any more, so a
// new state costs no allocation beyond the texts that grew.
class TViewStateSource {
  public:
    TViewStatePtr Take(const TTechClient& client);

  private:
    TTechListsKey key_;
    std::shared_ptr<TViewState> state_;
    std::shared_ptr<TViewState> spare_;  // the copy before, while a view may still hold it
};

}  // namespace kvn
