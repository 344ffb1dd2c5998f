#include "platform/linux/epoll_work_queue.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/thread_setup.h"
#include "base/tick_grid.h"

namespace nivlet {

namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();
// Tasks posted by tasks, and timers that fall due meanwhile, run in the same pass, a few
// rounds at most: a chain (a tick run at once, then the sink's flush) costs no trip
// through the poller, and a task that keeps posting still lets I/O in between.
constexpr int kRounds = 4;
constexpr int kEventsPerWait = 32;
// epoll data of the loop's own descriptors; watches count up from kFirstWatch.
constexpr std::uint64_t kWakeId = 0;
constexpr std::uint64_t kTimerFdId = 1;
constexpr std::uint64_t kFirstWatch = 2;

// The steady clock (CLOCK_MONOTONIC, as std::chrono::steady_clock), read straight from the
// vDSO: this runs several times per tick.
double steadyNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

timespec toTimespec(double seconds) {
    seconds = std::clamp(seconds, 0.0, kFarFuture);
    const auto ns = static_cast<std::int64_t>(seconds * 1e9 + 0.5);
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

struct TimerState;
struct WatchState;

thread_local const EpollWorkQueue::Loop* tRunning = nullptr;

}  // namespace

struct EpollWorkQueue::Loop {
    Loop(int epollFd, int wakeFd, int timer, Sleep mode)
        : epoll(epollFd), wake(wakeFd), timerFd(timer), sleep(mode) {}
    ~Loop() {
        for (int fd : {epoll, wake, timerFd})
            if (fd >= 0)
                ::close(fd);
    }

    const int epoll;
    const int wake;
    const int timerFd;  // timerfd mode only, else −1
    const Sleep sleep;
    std::atomic<bool> stopRequested{false};

    std::mutex lock;
    std::vector<Task> tasks;
    std::vector<std::shared_ptr<TimerState>> timers;  // the armed ones
    std::unordered_map<std::uint64_t, std::weak_ptr<WatchState>> watches;
    std::uint64_t nextWatch = kFirstWatch;
    bool closed = false;
    bool sleeping = false;
    double sleepUntil = 0;     // while sleeping: when the sleep ends by itself
    bool wakePending = false;  // the eventfd has been written and not read yet

    // Loop thread only; kept between wake-ups so that a tick allocates nothing.
    double timerFdDue = -1;  // what the timerfd is set to, −1 for nothing that will fire
    std::vector<std::shared_ptr<TimerState>> due;
    std::vector<Task> running;

    // With |lock| held: whether the caller must write the eventfd, for something that
    // needs the loop awake before |until|. The loop's own thread is awake; |sleeping| is
    // only cleared at its next look at the tasks.
    bool needsWakeLocked(double until) {
        if (!sleeping || wakePending || until >= sleepUntil || tRunning == this)
            return false;
        wakePending = true;
        return true;
    }
    void writeWake() const {
        const std::uint64_t one = 1;
        // A full counter still leaves it readable, which is all a wake needs.
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }

    void post(Task task);
    void list(const std::shared_ptr<TimerState>& s, double deadline);
    void unlist(const std::shared_ptr<TimerState>& s);
    void run();
    void stop();
    void close();

  private:
    void findDueLocked(double t);
    double runDueTimers(double t, bool found);
    int wait(double until, double t, epoll_event* events);
    void dispatch(std::uint64_t id);
};

namespace {

// One timer's state. Its handler runs with |mutex| held, which is what makes cancel and
// destruction from other threads wait for a running handler; recursive, so the handler
// may reschedule or drop its own timer. |due| and |listed| change only with both this
// mutex and the loop's lock held (or, in close(), once the loop has stopped for good).
struct TimerState {
    TimerState(std::shared_ptr<EpollWorkQueue::Loop> owner, Task task)
        : loop(std::move(owner)), handler(std::move(task)) {}

    std::shared_ptr<EpollWorkQueue::Loop> loop;
    std::recursive_mutex mutex;
    Task handler;
    // The n-th deadline is first + n × interval, so rounding never accumulates.
    double first = 0;
    double interval = 0;
    std::int64_t index = 0;
    std::uint64_t generation = 0;  // bumped by schedule and cancel
    bool armed = false;
    bool dead = false;

    double due = 0;
    bool listed = false;
};

class EpollTimer final : public Timer {
  public:
    explicit EpollTimer(std::shared_ptr<TimerState> state) : s_(std::move(state)) {}
    ~EpollTimer() override {
        std::lock_guard guard(s_->mutex);
        s_->dead = true;
        s_->armed = false;
        s_->loop->unlist(s_);
    }

    void schedule(double deadline, double interval, double /*leeway*/) override {
        std::lock_guard guard(s_->mutex);
        s_->generation += 1;
        const TickGrid grid = tickGrid(deadline, interval);
        s_->first = grid.first;
        s_->interval = grid.interval;
        s_->index = 0;
        s_->armed = true;
        s_->loop->list(s_, s_->first);
    }

    void cancel() override {
        std::lock_guard guard(s_->mutex);
        s_->generation += 1;
        s_->armed = false;
        s_->loop->unlist(s_);
    }

  private:
    std::shared_ptr<TimerState> s_;
};

struct WatchState {
    WatchState(std::shared_ptr<EpollWorkQueue::Loop> owner, Task task)
        : loop(std::move(owner)), handler(std::move(task)) {}

    std::shared_ptr<EpollWorkQueue::Loop> loop;
    std::recursive_mutex mutex;
    Task handler;
    int fd = -1;
    std::uint64_t id = 0;
    bool registered = false;
    bool dead = false;
};

class EpollWatch final : public FdWatch {
  public:
    explicit EpollWatch(std::shared_ptr<WatchState> state) : s_(std::move(state)) {}
    ~EpollWatch() override {
        std::lock_guard guard(s_->mutex);
        s_->dead = true;
        if (!s_->registered)
            return;
        // At once, not later on the loop: the owner may close the fd right after this, and
        // a late removal could hit another file that reuses the number. An fd closed
        // already has left the set by itself; that error means nothing.
        ::epoll_ctl(s_->loop->epoll, EPOLL_CTL_DEL, s_->fd, nullptr);
        std::lock_guard loopGuard(s_->loop->lock);
        s_->loop->watches.erase(s_->id);
    }

  private:
    std::shared_ptr<WatchState> s_;
};

}  // namespace

void EpollWorkQueue::Loop::post(Task task) {
    bool wakeUp = false;
    {
        std::lock_guard guard(lock);
        if (!closed) {
            tasks.push_back(std::move(task));
            wakeUp = needsWakeLocked(-kNever);
        }
    }
    // A closed loop drops the task here, outside the lock: its captures may post again.
    if (wakeUp)
        writeWake();
}

void EpollWorkQueue::Loop::list(const std::shared_ptr<TimerState>& s, double deadline) {
    bool wakeUp = false;
    {
        std::lock_guard guard(lock);
        if (closed)
            return;
        s->due = deadline;
        if (!s->listed) {
            timers.push_back(s);
            s->listed = true;
        }
        wakeUp = needsWakeLocked(deadline);
    }
    if (wakeUp)
        writeWake();
}

void EpollWorkQueue::Loop::unlist(const std::shared_ptr<TimerState>& s) {
    std::shared_ptr<TimerState> released;
    std::lock_guard guard(lock);
    if (!s->listed)
        return;
    s->listed = false;
    auto it = std::find(timers.begin(), timers.end(), s);
    if (it != timers.end()) {
        // Order does not matter; the loop sorts what is due.
        std::iter_swap(it, timers.end() - 1);
        released = std::move(timers.back());
        timers.pop_back();
    }
}

// Earliest first; sorted here, where |due| may be read.
void EpollWorkQueue::Loop::findDueLocked(double t) {
    for (const auto& s : timers)
        if (s->due <= t)
            due.push_back(s);
    if (due.size() > 1)
        std::sort(due.begin(), due.end(),
                  [](const auto& a, const auto& b) { return a->due < b->due; });
}

// Runs the timers due at |t|, earliest first; gives the time after them (|t| if none ran).
// |due| may hold those found already.
double EpollWorkQueue::Loop::runDueTimers(double t, bool found) {
    if (!found) {
        std::lock_guard guard(lock);
        findDueLocked(t);
    }
    if (due.empty())
        return t;
    for (const auto& s : due) {
        std::lock_guard guard(s->mutex);
        if (s->dead || !s->armed)
            continue;
        // Set again or cancelled since it was found due. |due| and |listed| change only
        // with both this timer's mutex and the loop's lock held, so either lock reads them.
        if (!s->listed || s->due > t)
            continue;
        const std::uint64_t generation = s->generation;
        if (s->interval <= 0) {
            s->armed = false;
            unlist(s);
        }
        s->handler();
        t = steadyNow();
        // The handler may have rescheduled, cancelled or destroyed its timer.
        if (s->dead || !s->armed || s->generation != generation)
            continue;
        s->index = nextTickIndex(s->first, s->interval, s->index, t);
        list(s, s->first + static_cast<double>(s->index) * s->interval);
    }
    due.clear();
    return t;
}

int EpollWorkQueue::Loop::wait(double until, double t, epoll_event* events) {
    if (sleep == Sleep::precise) {
        if (until == kNever)
            return ::epoll_pwait2(epoll, events, kEventsPerWait, nullptr, nullptr);
        const timespec timeout = toTimespec(until - t);
        return ::epoll_pwait2(epoll, events, kEventsPerWait, &timeout, nullptr);
    }
    if (until != kNever && until > t) {
        if (until != timerFdDue) {
            itimerspec spec{};
            spec.it_value = toTimespec(until);
            if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
                spec.it_value.tv_nsec = 1;  // zero would disarm it
            if (::timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &spec, nullptr) == 0)
                timerFdDue = until;
            else
                return ::epoll_wait(epoll, events, kEventsPerWait, 1);  // try again soon
        }
        return ::epoll_wait(epoll, events, kEventsPerWait, -1);
    }
    return ::epoll_wait(epoll, events, kEventsPerWait, until == kNever ? -1 : 0);
}

void EpollWorkQueue::Loop::dispatch(std::uint64_t id) {
    std::shared_ptr<WatchState> s;
    {
        std::lock_guard guard(lock);
        auto it = watches.find(id);
        if (it == watches.end())
            return;  // gone since the kernel reported it
        s = it->second.lock();
    }
    if (!s)
        return;
    std::lock_guard guard(s->mutex);
    if (!s->dead)
        s->handler();
}

// Posted tasks, then the timers due, in rounds until nothing is left to run (a few rounds
// at most); then one sleep until the earliest deadline or the next event. |t| is the last
// clock reading, taken after each wake-up and after each batch that ran.
void EpollWorkQueue::Loop::run() {
    const Loop* outer = tRunning;
    tRunning = this;
    epoll_event events[kEventsPerWait];
    double t = steadyNow();
    while (!stopRequested) {
        double until = kNever;
        for (int round = 0;; ++round) {
            bool found = false;
            {
                std::lock_guard guard(lock);
                sleeping = false;
                running.swap(tasks);
                if (running.empty()) {
                    findDueLocked(t);
                    found = true;
                }
            }
            if (!running.empty()) {
                for (auto& task : running) {
                    if (stopRequested)
                        break;
                    task();
                }
                running.clear();
                t = steadyNow();
            }
            t = runDueTimers(t, found);
            if (stopRequested)
                break;
            std::lock_guard guard(lock);
            until = kNever;
            for (const auto& s : timers) until = std::min(until, s->due);
            const bool more = !tasks.empty() || until <= t;
            if (more && round + 1 < kRounds)
                continue;
            // What is still left waits for a look at I/O first.
            if (more)
                until = 0;
            sleeping = true;
            sleepUntil = until;
            break;
        }
        if (stopRequested)
            break;
        const int n = wait(until, t, events);
        t = steadyNow();
        for (int i = 0; i < n && !stopRequested; ++i) {
            const std::uint64_t id = events[i].data.u64;
            if (id == kWakeId) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t r = ::read(wake, &count, sizeof count);
                std::lock_guard guard(lock);
                wakePending = false;
            } else if (id == kTimerFdId) {
                timerFdDue = -1;  // it fired; edge-triggered, so nothing to read
            } else {
                dispatch(id);
                t = steadyNow();
            }
        }
    }
    tRunning = outer;
    stopRequested = false;
}

void EpollWorkQueue::Loop::stop() {
    stopRequested = true;
    bool wakeUp = false;
    {
        std::lock_guard guard(lock);
        wakeUp = needsWakeLocked(-kNever);
    }
    if (wakeUp)
        writeWake();
}

void EpollWorkQueue::Loop::close() {
    std::vector<std::shared_ptr<TimerState>> armed;
    {
        std::lock_guard guard(lock);
        closed = true;
        for (const auto& s : timers) s->listed = false;
        armed.swap(timers);
    }
    armed.clear();
    // Destroying a task may destroy timers or post again (dropped now); keep going until
    // nothing is left.
    for (;;) {
        std::vector<Task> left;
        {
            std::lock_guard guard(lock);
            left.swap(tasks);
        }
        if (left.empty())
            break;
    }
}

std::unique_ptr<EpollWorkQueue> EpollWorkQueue::create(std::string name, Sleep sleep) {
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (sleep == Sleep::precise && epoll >= 0) {
        epoll_event none[1];
        const timespec zero{};
        if (::epoll_pwait2(epoll, none, 1, &zero, nullptr) < 0 && errno == ENOSYS)
            sleep = Sleep::timerfd;
    }
    const int timer = sleep == Sleep::timerfd
                          ? ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)
                          : -1;
    auto loop = std::make_shared<Loop>(epoll, wake, timer, sleep);  // owns what it got
    if (epoll < 0 || wake < 0 || (sleep == Sleep::timerfd && timer < 0))
        return nullptr;
    epoll_event wakeEvent{};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.u64 = kWakeId;
    if (::epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &wakeEvent) != 0)
        return nullptr;
    if (timer >= 0) {
        epoll_event timerEvent{};
        timerEvent.events = EPOLLIN | EPOLLET;  // each expiry is an edge; never read
        timerEvent.data.u64 = kTimerFdId;
        if (::epoll_ctl(epoll, EPOLL_CTL_ADD, timer, &timerEvent) != 0)
            return nullptr;
    }
    return std::unique_ptr<EpollWorkQueue>(new EpollWorkQueue(std::move(loop), std::move(name)));
}

EpollWorkQueue::EpollWorkQueue(std::shared_ptr<Loop> loop, std::string name)
    : loop_(std::move(loop)) {
    thread_ = std::thread([loop = loop_, name = std::move(name)] {
        setUpQueueThread(name);
        // A sleep with a timeout gets the thread's timer slack (50 µs by default), where a
        // timerfd gets none: as punctual as the kernel allows, like the asio queue.
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        loop->run();
    });
}

EpollWorkQueue::~EpollWorkQueue() {
    if (isCurrent()) {
        std::fputs("EpollWorkQueue destroyed on its own thread\n", stderr);
        std::abort();
    }
    loop_->stop();
    thread_.join();
    loop_->close();
}

void EpollWorkQueue::post(Task task) {
    loop_->post(std::move(task));
}

double EpollWorkQueue::now() const {
    return steadyNow();
}

std::unique_ptr<Timer> EpollWorkQueue::makeTimer(Task handler) {
    return std::make_unique<EpollTimer>(std::make_shared<TimerState>(loop_, std::move(handler)));
}

std::unique_ptr<FdWatch> EpollWorkQueue::watchReadable(int fd, Task onReadable) {
    auto s = std::make_shared<WatchState>(loop_, std::move(onReadable));
    if (fd < 0)
        return std::make_unique<EpollWatch>(std::move(s));
    std::lock_guard guard(s->mutex);
    s->fd = fd;
    {
        std::lock_guard loopGuard(loop_->lock);
        s->id = loop_->nextWatch++;
        loop_->watches.emplace(s->id, s);
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = s->id;
    // A regular file (EPERM) or an fd already in the set (EEXIST) gives an inert watch.
    if (::epoll_ctl(loop_->epoll, EPOLL_CTL_ADD, fd, &event) == 0) {
        s->registered = true;
    } else {
        std::lock_guard loopGuard(loop_->lock);
        loop_->watches.erase(s->id);
    }
    return std::make_unique<EpollWatch>(std::move(s));
}

bool EpollWorkQueue::isCurrent() const {
    return tRunning == loop_.get();
}

EpollWorkQueue::Sleep EpollWorkQueue::sleep() const {
    return loop_->sleep;
}

}  // namespace nivlet
