#include "clientform/viewstate.h"

#include "techclient/techclient.h"

namespace kvn {

TViewStatePtr TakeViewState(const TTechClient& client) {
    auto state = std::make_shared<TViewState>();
    state->targets = client.GetTargets();
    state->customers = client.GetCustomers();
    state->pairs = client.GetPairs();
    state->isAdmin = client.Role() == "admin";
    state->credRight = client.CredRight();
    state->cfgRight = client.CfgRight();
    return state;
}

}  // namespace kvn
