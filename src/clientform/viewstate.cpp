#include "clientform/viewstate.h"

#include "techclient/techclient.h"

namespace kvn {

TViewState TakeViewState(const TTechClient& client) {
    TViewState state;
    state.targets = client.GetTargets();
    state.customers = client.GetCustomers();
    state.pairs = client.GetPairs();
    state.isAdmin = client.Role() == "admin";
    state.credRight = client.CredRight();
    state.cfgRight = client.CfgRight();
    return state;
}

}  // namespace kvn
