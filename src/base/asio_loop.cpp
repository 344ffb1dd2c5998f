#include "base/asio_loop.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <mutex>

namespace nivlet {

namespace {

// The loop whose run() the calling thread is inside, if any.
thread_local const AsioLoop* tRunning = nullptr;

std::chrono::steady_clock::time_point toTimePoint(double seconds) {
    if (!(seconds > 0))
        seconds = 0;  // also NaN: fire at once
    seconds = std::min(seconds, kFarFuture);
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds)));
}

// One timer's state. The asio timers are touched only with |mutex| held; the handler runs
// with it held too, which is what makes cancel and destruction from other threads wait
// for a running handler. Recursive, so the handler may reschedule or drop its own timer.
//
// A repeating timer that has ticked waits on two asio timers, one per parity of the tick
// index: while one tick runs, the next is already queued, so the loop's shared timer is set
// once per tick (by the loop, after it fires) instead of twice.
struct TimerState {
    TimerState(std::shared_ptr<AsioLoop> owner, Task task)
        : loop(std::move(owner)),
          even(loop->context()),
          odd(loop->context()),
          handler(std::move(task)) {}

    std::shared_ptr<AsioLoop> loop;  // declared first: the io_context outlives the timers
    std::recursive_mutex mutex;
    asio::steady_timer even;
    asio::steady_timer odd;
    Task handler;
    // The n-th deadline is first + n × interval, so rounding never accumulates.
    double first = 0;
    double interval = 0;
    std::int64_t index = 0;        // the tick the timer waits for
    std::int64_t ahead = -1;       // the tick the other asio timer waits for, if any
    std::uint64_t generation = 0;  // bumped by schedule and cancel; stale waits see a change
    bool armed = false;
    bool dead = false;

    asio::steady_timer& timerFor(std::int64_t i) { return i % 2 == 0 ? even : odd; }
    void cancelBoth() {
        even.cancel();
        odd.cancel();
        ahead = -1;
    }
};

void arm(const std::shared_ptr<TimerState>& s);
void armAt(const std::shared_ptr<TimerState>& s, std::int64_t i);

void fire(const std::weak_ptr<TimerState>& weak, std::uint64_t generation, std::int64_t i,
          const asio::error_code& ec) {
    auto s = weak.lock();
    if (!s)
        return;
    std::lock_guard guard(s->mutex);
    // A wait for a tick that was skipped, or set again since, is stale too.
    if (ec || s->dead || !s->armed || s->generation != generation || i != s->index)
        return;
    if (s->interval <= 0)
        s->armed = false;
    s->handler();
    // The handler may have rescheduled, cancelled or destroyed its timer.
    if (s->dead || !s->armed || s->generation != generation)
        return;
    const std::int64_t next = nextTickIndex(s->first, s->interval, s->index, AsioLoop::now());
    if (next == s->index + 1 && s->ahead == next) {
        // The other timer waits for it already; this one takes the tick after.
        s->index = next;
        armAt(s, next + 1);
        s->ahead = next + 1;
        return;
    }
    // The next tick and the one after it, each on its own timer.
    s->index = next;
    armAt(s, next);
    armAt(s, next + 1);
    s->ahead = next + 1;
}

void armAt(const std::shared_ptr<TimerState>& s, std::int64_t i) {
    auto& timer = s->timerFor(i);
    timer.expires_at(toTimePoint(s->first + static_cast<double>(i) * s->interval));
    timer.async_wait([weak = std::weak_ptr<TimerState>(s), generation = s->generation,
                      i](const asio::error_code& ec) { fire(weak, generation, i, ec); });
}

// Waits for tick |index| alone: what schedule() does, so that setting a timer again (as
// the frame loop does for every frame it runs at once) stops one wait, not two.
void arm(const std::shared_ptr<TimerState>& s) {
    armAt(s, s->index);
    s->timerFor(s->index + 1).cancel();
    s->ahead = -1;
}

class AsioTimer final : public AsioLoop::LoopTimer {
  public:
    explicit AsioTimer(std::shared_ptr<TimerState> state) : s_(std::move(state)) {}
    ~AsioTimer() override {
        std::lock_guard guard(s_->mutex);
        s_->dead = true;
        s_->armed = false;
        s_->cancelBoth();
    }

    void schedule(double deadline, double interval, double /*leeway*/) override {
        // asio has no notion of leeway; the loop is as punctual as the kernel allows.
        std::lock_guard guard(s_->mutex);
        s_->generation += 1;
        const TickGrid grid = tickGrid(deadline, interval);
        s_->first = grid.first;
        s_->interval = grid.interval;
        s_->index = 0;
        s_->armed = true;
        arm(s_);
    }

    void cancel() override {
        std::lock_guard guard(s_->mutex);
        s_->generation += 1;
        s_->armed = false;
        s_->cancelBoth();
    }

  private:
    std::shared_ptr<TimerState> s_;
};

struct WatchState {
    WatchState(std::shared_ptr<AsioLoop> owner, Task task)
        : loop(std::move(owner)), descriptor(loop->context()), handler(std::move(task)) {}
    ~WatchState() { releaseDescriptor(); }

    // Hands the fd back without closing it: the watch never owns it.
    void releaseDescriptor() {
        if (descriptor.is_open())
            descriptor.release();
    }

    std::shared_ptr<AsioLoop> loop;  // declared first: the io_context outlives the descriptor
    std::recursive_mutex mutex;
    asio::posix::stream_descriptor descriptor;
    Task handler;
    bool dead = false;
};

void armWatch(const std::shared_ptr<WatchState>& s) {
    s->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                             [weak = std::weak_ptr<WatchState>(s)](const asio::error_code& ec) {
                                 auto w = weak.lock();
                                 if (!w)
                                     return;
                                 std::lock_guard guard(w->mutex);
                                 if (ec || w->dead)
                                     return;
                                 w->handler();
                                 // Waiting again re-arms the registration, so data the
                                 // handler left unread is reported again.
                                 if (!w->dead)
                                     armWatch(w);
                             });
}

class AsioWatch final : public FdWatch {
  public:
    explicit AsioWatch(std::shared_ptr<WatchState> state) : s_(std::move(state)) {}
    ~AsioWatch() override {
        std::lock_guard guard(s_->mutex);
        s_->dead = true;
        // At once, not later on the loop: the owner may close the fd right after this, and
        // a late deregistration could hit another file that reuses the number.
        s_->releaseDescriptor();
    }

  private:
    std::shared_ptr<WatchState> s_;
};

}  // namespace

struct AsioLoop::Impl {
    asio::io_context io{1};  // one thread runs it
    std::mutex lock;
    std::deque<Task> tasks;
    bool drainPosted = false;
    bool closed = false;
    bool stopRequested = false;

    // Tasks that a batch posts run in the same call, a few rounds at most: a chain of
    // posts (a tick run at once, then the sink's flush) then costs no trip through the
    // poller each, and a task that keeps posting still lets I/O in between.
    void drain() {
        for (int round = 0; round < kDrainRounds; ++round) {
            std::deque<Task> batch;
            {
                std::lock_guard guard(lock);
                if (tasks.empty()) {
                    drainPosted = false;
                    return;
                }
                batch.swap(tasks);
            }
            for (auto& task : batch) task();
            if (io.stopped())
                break;
        }
        {
            std::lock_guard guard(lock);
            if (tasks.empty()) {
                drainPosted = false;
                return;
            }
        }
        asio::post(io, [this] { drain(); });
    }

    static constexpr int kDrainRounds = 4;
};

std::shared_ptr<AsioLoop> AsioLoop::create() {
    return std::shared_ptr<AsioLoop>(new AsioLoop());
}

AsioLoop::AsioLoop() : impl_(std::make_unique<Impl>()) {}

AsioLoop::~AsioLoop() {
    close();
}

asio::io_context& AsioLoop::context() {
    return impl_->io;
}

double AsioLoop::now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void AsioLoop::post(Task task) {
    bool wake = false;
    {
        std::lock_guard guard(impl_->lock);
        if (!impl_->closed) {
            impl_->tasks.push_back(std::move(task));
            wake = !impl_->drainPosted;
            impl_->drainPosted = true;
        }
    }
    // A closed loop drops the task here, outside the lock: its captures may post again.
    if (wake)
        asio::post(impl_->io, [impl = impl_.get()] { impl->drain(); });
}

std::unique_ptr<AsioLoop::LoopTimer> AsioLoop::makeTimer(Task handler) {
    return std::make_unique<AsioTimer>(
        std::make_shared<TimerState>(shared_from_this(), std::move(handler)));
}

std::unique_ptr<FdWatch> AsioLoop::watchReadable(int fd, Task onReadable) {
    auto s = std::make_shared<WatchState>(shared_from_this(), std::move(onReadable));
    std::lock_guard guard(s->mutex);
    asio::error_code ec;
    // A bad fd, or one that is already watched on this loop, gives an inert watch.
    if (fd >= 0)
        s->descriptor.assign(fd, ec);
    if (fd >= 0 && !ec)
        armWatch(s);
    return std::make_unique<AsioWatch>(std::move(s));
}

void AsioLoop::run() {
    {
        std::lock_guard guard(impl_->lock);
        if (impl_->stopRequested) {
            impl_->stopRequested = false;
            return;
        }
        impl_->io.restart();
    }
    const AsioLoop* outer = tRunning;
    tRunning = this;
    {
        auto work = asio::make_work_guard(impl_->io);
        impl_->io.run();
    }
    tRunning = outer;
    std::lock_guard guard(impl_->lock);
    impl_->stopRequested = false;
}

void AsioLoop::stop() {
    std::lock_guard guard(impl_->lock);
    impl_->stopRequested = true;
    impl_->io.stop();
}

bool AsioLoop::isRunningHere() const {
    return tRunning == this;
}

void AsioLoop::close() {
    {
        std::lock_guard guard(impl_->lock);
        impl_->closed = true;
    }
    // Destroying a task may destroy timers or post again (dropped now); keep going until
    // nothing is left.
    for (;;) {
        std::deque<Task> left;
        {
            std::lock_guard guard(impl_->lock);
            left.swap(impl_->tasks);
        }
        if (left.empty())
            break;
    }
}

}  // namespace nivlet
