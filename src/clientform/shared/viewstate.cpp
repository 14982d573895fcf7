/*
 * Copies the client's lists, role and rights into a shared read-only snapshot and hands out that
 * same pointer until the lists' key changes. A replaced snapshot lives on while a view holds it,
 * so no view sees its data change during a rebuild.
 */
#include "clientform/shared/viewstate.h"

namespace kvn {

TViewStatePtr TakeViewState(const TTechClient& client) {
    TTechLists lists = client.GetLists();
    auto state = std::make_shared<TViewState>();
    state->targets = std::move(lists.targets);
    state->customers = std::move(lists.customers);
    state->pairs = std::move(lists.pairs);
    state->isAdmin = lists.role == "admin";
    state->credRight = lists.credRight;
    state->cfgRight = lists.cfgRight;
    return state;
}

TViewStatePtr TViewStateSource::Take(const TTechClient& client) {
    TTechListsKey key = client.ListsKey();  // before the copy: a change in between shows next time
    if (state_ && key == key_) return state_;
    key_ = std::move(key);
    state_ = TakeViewState(client);
    return state_;
}

}  // namespace kvn
