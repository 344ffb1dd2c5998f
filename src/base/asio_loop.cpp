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

// Deadlines beyond this are treated as "never soon"; it keeps the conversion to the
// clock's 64-bit nanoseconds defined.
constexpr double kFarFuture = 1e9;

std::chrono::steady_clock::time_point toTimePoint(double seconds) {
    if (!(seconds > 0))
        seconds = 0;  // also NaN: fire at once
    seconds = std::min(seconds, kFarFuture);
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds)));
}

// One timer's state. The asio timer is touched only with |mutex| held; the handler runs
// with it held too, which is what makes cancel and destruction from other threads wait
// for a running handler. Recursive, so the handler may reschedule or drop its own timer.
struct TimerState {
    TimerState(std::shared_ptr<AsioLoop> owner, Task task)
        : loop(std::move(owner)), timer(loop->context()), handler(std::move(task)) {}

    std::shared_ptr<AsioLoop> loop;  // declared first: the io_context outlives the timer
    std::recursive_mutex mutex;
    asio::steady_timer timer;
    Task handler;
    // The n-th deadline is first + n × interval, so rounding never accumulates.
    double first = 0;
    double interval = 0;
    std::int64_t index = 0;
    std::uint64_t generation = 0;  // bumped by schedule and cancel; stale waits see a change
    bool armed = false;
    bool dead = false;

    double deadline() const { return first + static_cast<double>(index) * interval; }
};

void arm(const std::shared_ptr<TimerState>& s);

void fire(const std::weak_ptr<TimerState>& weak, std::uint64_t generation,
          const asio::error_code& ec) {
    auto s = weak.lock();
    if (!s)
        return;
    std::lock_guard guard(s->mutex);
    if (ec || s->dead || !s->armed || s->generation != generation)
        return;
    if (s->interval <= 0)
        s->armed = false;
    s->handler();
    // The handler may have rescheduled, cancelled or destroyed its timer.
    if (s->dead || !s->armed || s->generation != generation)
        return;
    s->index = nextTickIndex(s->first, s->interval, s->index, AsioLoop::now());
    arm(s);
}

void arm(const std::shared_ptr<TimerState>& s) {
    s->timer.expires_at(toTimePoint(s->deadline()));
    s->timer.async_wait([weak = std::weak_ptr<TimerState>(s), generation = s->generation](
                            const asio::error_code& ec) { fire(weak, generation, ec); });
}

class AsioTimer final : public AsioLoop::LoopTimer {
  public:
    explicit AsioTimer(std::shared_ptr<TimerState> state) : s_(std::move(state)) {}
    ~AsioTimer() override {
        std::lock_guard guard(s_->mutex);
        s_->dead = true;
        s_->armed = false;
        s_->timer.cancel();
    }

    void schedule(double deadline, double interval, double /*leeway*/) override {
        // asio has no notion of leeway; the loop is as punctual as the kernel allows.
        std::lock_guard guard(s_->mutex);
        s_->generation += 1;
        s_->first = std::isfinite(deadline) ? deadline : (deadline > 0 ? kFarFuture : 0);
        // Below a microsecond a "repeat" is a spin; the floor also bounds tick indices.
        s_->interval = (std::isfinite(interval) && interval > 0) ? std::max(interval, 1e-6) : 0;
        s_->index = 0;
        s_->armed = true;
        arm(s_);
    }

    void cancel() override {
        std::lock_guard guard(s_->mutex);
        s_->generation += 1;
        s_->armed = false;
        s_->timer.cancel();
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

std::int64_t nextTickIndex(double first, double interval, std::int64_t index, double now) {
    const std::int64_t next = index + 1;
    const double late = now - (first + static_cast<double>(next) * interval);
    if (!(late >= interval))
        return next;
    return next + static_cast<std::int64_t>(std::floor(late / interval));
}

struct AsioLoop::Impl {
    asio::io_context io{1};  // one thread runs it
    std::mutex lock;
    std::deque<Task> tasks;
    bool drainPosted = false;
    bool closed = false;
    bool stopRequested = false;

    void drain() {
        std::deque<Task> batch;
        {
            std::lock_guard guard(lock);
            batch.swap(tasks);
            drainPosted = false;
        }
        for (auto& task : batch) task();
    }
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
