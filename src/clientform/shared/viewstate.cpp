/*
 * Copies the client's lists into shared snapshots and reuses their memory between refreshes.
 */
#include "clientform/shared/viewstate.h"

#include <utility>

namespace kvn {

namespace {

void Fill(TViewState& state, const TTechClient& client) {
    client.GetLists(state);
    // Set on every fill, since a reused copy still carries the previous role's value.
    state.isAdmin = state.role == "admin";
}

}  // namespace

TViewStatePtr TakeViewState(const TTechClient& client) {
    auto state = std::make_shared<TViewState>();
    Fill(*state, client);
    return state;
}

TViewStatePtr TViewStateSource::Take(const TTechClient& client) {
    TTechListsKey key = client.ListsKey();  // before the copy: a change in between shows next time
    if (state_ && key == key_) return state_;
    key_ = std::move(key);
    std::shared_ptr<TViewState> next = std::move(spare_);
    // A count of 1 means only next holds the copy; otherwise refilling would change it under a
    // view.
    if (!next || next.use_count() != 1) next = std::make_shared<TViewState>();
    Fill(*next, client);
    // The former current copy becomes the spare for the next change.
    spare_ = std::exchange(state_, std::move(next));
    return state_;
}

}  // namespace kvn
