#pragma once

#include <functional>
#include <memory>

#include "base/main_queue.h"

namespace nivlet {

// Runs |task| once on a later turn of |main| after any number of poke()s: however many
// come before it runs, it runs once, and a poke while it runs asks for one more. The way to
// read Observables after a change, since they tell their subscribers before they store the
// new value. Destroying it drops a run still due, so |task| may use its owner freely.
// Main thread.
class CoalescedPost {
  public:
    CoalescedPost(MainQueue& main, std::function<void()> task);
    ~CoalescedPost();
    CoalescedPost(const CoalescedPost&) = delete;
    CoalescedPost& operator=(const CoalescedPost&) = delete;

    void poke();
    // A run is due.
    bool pending() const;

  private:
    struct State {
        std::function<void()> task;
        bool pending = false;
    };
    MainQueue& main_;
    std::shared_ptr<State> state_;
};

}  // namespace nivlet
