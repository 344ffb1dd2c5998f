#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "base/main_queue.h"
#include "base/work_queue.h"

namespace nivlet {

// A queue on virtual time for tests. It serves as a WorkQueue, a MainQueue and a
// Clock at once, so a test can run the receiver and Live on one timeline.
// Nothing runs until the test calls runUntilIdle() or advance().
class ManualQueue final : public WorkQueue, public MainQueue, public Clock {
  public:
    explicit ManualQueue(double start = 1000.0);
    ~ManualQueue() override;

    void post(Task task) override;
    double now() const override { return now_; }
    std::unique_ptr<Timer> makeTimer(Task handler) override;
    std::unique_ptr<FdWatch> watchReadable(int fd, Task onReadable) override;
    bool isCurrent() const override { return true; }
    std::unique_ptr<Cancelable> postDelayed(double delay, Task task) override;
    std::unique_ptr<Cancelable> repeat(double interval, Task task) override;

    // Runs posted tasks (and handlers of readable watched fds) until none is left.
    void runUntilIdle();
    // Advances virtual time by |dt| (not negative), firing every timer that falls due in
    // deadline order, with the clock set to each deadline while its handler runs.
    void advance(double dt);
    // Blocks up to |seconds| of real time until a watched fd is readable (for tests that
    // wait on another process); true when one is. Virtual time does not move.
    bool waitForReadable(double seconds);
    // Number of timers currently scheduled.
    std::size_t scheduledTimers() const;

    struct TimerState;
    struct WatchState;

  private:
    bool runPostedTasks();
    bool pollWatches();
    std::shared_ptr<TimerState> nextDue(double limit) const;

    double now_;
    std::uint64_t order_ = 0;
    std::deque<Task> tasks_;
    std::vector<std::weak_ptr<TimerState>> timers_;
    std::vector<std::weak_ptr<WatchState>> watches_;
};

}  // namespace nivlet
