/*
 * Folds repeated requests into one queued closure. The first poke posts it, and the flag in the
 * shared state turns further pokes away until it starts.
 */
#include "base/coalesced_post.h"

namespace nivlet {

CoalescedPost::CoalescedPost(MainQueue& main, std::function<void()> task)
    : main_(main), state_(std::make_shared<State>(State{std::move(task)})) {}

CoalescedPost::~CoalescedPost() = default;

void CoalescedPost::poke() {
    if (state_->pending)
        return;
    state_->pending = true;
    main_.post([weak = std::weak_ptr<State>(state_)] {
        // Holding the state locally keeps the function alive even if the task destroys its owner.
        auto state = weak.lock();
        if (!state)
            return;
        state->pending = false;
        if (state->task)
            state->task();
    });
}

bool CoalescedPost::pending() const {
    return state_->pending;
}

}  // namespace nivlet
