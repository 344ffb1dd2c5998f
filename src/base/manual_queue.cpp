/*
 * Runs posted tasks, timers and fd handlers on the calling thread, against a clock that moves only
 * in advance(). The handles own the timer and watch states while the queue keeps weak pointers, so
 * dropping a handle is what unregisters it; expired entries are swept later. advance() takes the
 * earliest due timer from nextDue(), moves the clock to it, runs its handler, then drains tasks
 * and watches before looking for the next. One counter, order_, stamps each schedule so that equal
 * deadlines fire in scheduling order.
 */
#include "base/manual_queue.h"

#include <poll.h>

#include <algorithm>
#include <cassert>

namespace nivlet {

struct ManualQueue::TimerState {
    Task handler;
    bool active = false;
    double deadline = 0;
    // 0 or less means one shot: advance() then deactivates the timer instead of moving its
    // deadline.
    double interval = 0;
    std::uint64_t order = 0;
};

struct ManualQueue::WatchState {
    int fd;
    Task onReadable;
};

namespace {

class ManualTimer final : public Timer, public Cancelable {
  public:
    ManualTimer(std::shared_ptr<ManualQueue::TimerState> state, std::uint64_t* order)
        : state_(std::move(state)), order_(order) {}
    // Clears the flag although the handle's reference goes too: advance() may still hold the state
    // while the handler runs.
    ~ManualTimer() override { state_->active = false; }
    void schedule(double deadline, double interval, double /*leeway*/) override {
        state_->active = true;
        state_->deadline = deadline;
        state_->interval = interval;
        state_->order = (*order_)++;
    }
    void cancel() override { state_->active = false; }

  private:
    std::shared_ptr<ManualQueue::TimerState> state_;
    // Points into the queue, so schedule() must not be called once the queue is gone; cancel() and
    // the destructor do not touch it.
    std::uint64_t* order_;
};

class ManualWatch final : public FdWatch {
  public:
    explicit ManualWatch(std::shared_ptr<ManualQueue::WatchState> state)
        : state_(std::move(state)) {}

  private:
    std::shared_ptr<ManualQueue::WatchState> state_;
};

}  // namespace

ManualQueue::ManualQueue(double start) : now_(start) {}
ManualQueue::~ManualQueue() = default;

void ManualQueue::post(Task task) {
    tasks_.push_back(std::move(task));
}

std::unique_ptr<Timer> ManualQueue::makeTimer(Task handler) {
    auto state = std::make_shared<TimerState>();
    state->handler = std::move(handler);
    timers_.push_back(state);
    return std::make_unique<ManualTimer>(state, &order_);
}

std::unique_ptr<FdWatch> ManualQueue::watchReadable(int fd, Task onReadable) {
    auto state = std::make_shared<WatchState>(WatchState{fd, std::move(onReadable)});
    watches_.push_back(state);
    return std::make_unique<ManualWatch>(state);
}

std::unique_ptr<Cancelable> ManualQueue::postDelayed(double delay, Task task) {
    auto state = std::make_shared<TimerState>();
    state->handler = std::move(task);
    timers_.push_back(state);
    auto timer = std::make_unique<ManualTimer>(state, &order_);
    // The caller must keep the returned handle: if it is dropped before the deadline, the task
    // does not run.
    timer->schedule(now_ + delay, 0, 0);
    return timer;
}

std::unique_ptr<Cancelable> ManualQueue::repeat(double interval, Task task) {
    auto state = std::make_shared<TimerState>();
    state->handler = std::move(task);
    timers_.push_back(state);
    auto timer = std::make_unique<ManualTimer>(state, &order_);
    timer->schedule(now_ + interval, interval, 0);
    return timer;
}

bool ManualQueue::runPostedTasks() {
    bool ran = false;
    while (!tasks_.empty()) {
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        task();
        ran = true;
    }
    return ran;
}

bool ManualQueue::pollWatches() {
    std::erase_if(watches_, [](const auto& w) { return w.expired(); });
    bool ran = false;
    // Copy: a handler may add or drop watches.
    auto watches = watches_;
    for (const auto& weak : watches) {
        auto watch = weak.lock();
        if (!watch)
            continue;
        pollfd p{watch->fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP))) {
            Task handler = watch->onReadable;
            handler();
            ran = true;
        }
    }
    return ran;
}

void ManualQueue::runUntilIdle() {
    // Bounded: a handler that never drains its fd would otherwise spin forever.
    for (int round = 0; round < 10000; ++round) {
        bool ran = runPostedTasks();
        ran = pollWatches() || ran;
        if (!ran)
            return;
    }
}

bool ManualQueue::waitForReadable(double seconds) {
    std::erase_if(watches_, [](const auto& w) { return w.expired(); });
    std::vector<pollfd> fds;
    for (const auto& weak : watches_) {
        if (auto watch = weak.lock())
            fds.push_back(pollfd{watch->fd, POLLIN, 0});
    }
    // Clamped because poll() takes a negative timeout as forever. Fractions of a millisecond are
    // cut off: 0.0005 s becomes 0 and does not wait.
    const int ms = static_cast<int>(std::max(0.0, seconds) * 1000);
    return ::poll(fds.data(), fds.size(), ms) > 0;
}

std::shared_ptr<ManualQueue::TimerState> ManualQueue::nextDue(double limit) const {
    std::shared_ptr<TimerState> best;
    for (const auto& weak : timers_) {
        auto timer = weak.lock();
        if (!timer || !timer->active || timer->deadline > limit)
            continue;
        if (!best || timer->deadline < best->deadline ||
            (timer->deadline == best->deadline && timer->order < best->order)) {
            best = timer;
        }
    }
    return best;
}

void ManualQueue::advance(double dt) {
    assert(dt >= 0);
    const double target = now_ + dt;
    // Tasks posted earlier run at the old time first, so timers they start can still fall due in
    // this advance.
    runUntilIdle();
    // Small tolerance so that n * interval lands on its tick despite rounding.
    const double limit = target + 1e-9;
    while (auto due = nextDue(limit)) {
        now_ = std::max(now_, due->deadline);
        // Rearmed before the handler runs, so that a cancel or a new schedule made inside it has
        // the last word. From 1000, repeat(0.25) and advance(1) fire at 1000.25, 1000.5, 1000.75
        // and 1001.
        if (due->interval > 0) {
            due->deadline += due->interval;
            due->order = order_++;
        } else {
            due->active = false;
        }
        Task handler = due->handler;  // the handler may destroy its timer
        handler();
        runUntilIdle();
        std::erase_if(timers_, [](const auto& w) { return w.expired(); });
    }
    now_ = std::max(now_, target);
    runUntilIdle();
}

std::size_t ManualQueue::scheduledTimers() const {
    return static_cast<std::size_t>(
        std::count_if(timers_.begin(), timers_.end(), [](const auto& w) {
            // A cancelled timer, or a one-shot that has fired, may stay listed while its handle
            // lives, but is not counted.
            auto t = w.lock();
            return t && t->active;
        }));
}

}  // namespace nivlet
