/*
 * Builds a snapshot of lists, role and rights from a single GetLists call, so its parts belong
 * together; only the exact role text "admin" sets isAdmin.
 */
#include "clientform/viewstate.h"

#include "techclient/techclient.h"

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

}  // namespace kvn
