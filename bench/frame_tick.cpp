// The frame loop's two costs: how late the 240 Hz tick of the pointer queue runs (and of the
// asio queue it replaced),
// next to a bare clock_nanosleep(TIMER_ABSTIME) loop measured in the same run, and the CPU
// time of one frameTick while aim is active.
//
//   bench_frame_tick [--seconds=N] [benchmark flags]
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>
#include <asio/posix/stream_descriptor.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/asio_work_queue.h"
#include "base/defaults.h"
#include "input/displays.h"
#include "link/receiver.h"
#include "live/live.h"
#include "platform/linux/epoll_work_queue.h"
#include "support/recording_sink.h"

namespace nivlet {
namespace {

constexpr double kInterval = 1.0 / 240;

double threadCpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

timespec toTimespec(double t) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(std::floor(t));
    ts.tv_nsec = static_cast<long>((t - std::floor(t)) * 1e9);
    return ts;
}

struct Lateness {
    std::string name;
    std::vector<double> late;  // seconds past each deadline
    std::size_t expected = 0;
    double cpu = 0;  // the loop thread's CPU seconds from its first tick to its last
    double cpuPerTick() const {
        return late.size() > 1 ? cpu / static_cast<double>(late.size() - 1) : 0;
    }
    double percentile(double p) const {
        if (late.empty())
            return 0;
        std::vector<double> sorted = late;
        std::sort(sorted.begin(), sorted.end());
        const auto at =
            static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size()))) - 1;
        return sorted[std::min(at, sorted.size() - 1)];
    }
    double max() const { return late.empty() ? 0 : *std::max_element(late.begin(), late.end()); }
};

// A real queue, with a handler that only notes the time. Its grid starts at |first|.
Lateness measureQueue(std::string name, WorkQueue& q, double seconds, double first) {
    Lateness out{std::move(name), {}, static_cast<std::size_t>(seconds * 240)};
    out.late.reserve(out.expected);
    std::promise<void> done;
    auto finished = done.get_future();
    std::unique_ptr<Timer> timer;
    std::int64_t index = 0;
    q.post([&] {
        timer = q.makeTimer([&] {
            const double now = q.now();
            out.late.push_back(now - (first + static_cast<double>(index) * kInterval));
            if (out.late.size() == 1)
                out.cpu = -threadCpuNow();
            // Follow the queue's own choice of the next tick, which skips ticks missed by a
            // whole interval or more.
            index = nextTickIndex(first, kInterval, index, q.now());
            if (out.late.size() == out.expected) {
                out.cpu += threadCpuNow();
                timer.reset();
                done.set_value();
            }
        });
        timer->schedule(first, kInterval, 200e-6);
    });
    finished.wait();
    return out;
}

// The floor: an absolute sleep loop on a thread of its own, with the given timer slack
// (0 keeps the kernel's default of 50 µs for normal threads).
Lateness measureBare(double seconds, unsigned long slackNs, double first) {
    Lateness out{slackNs ? "bare, slack " + std::to_string(slackNs) + " ns" : "bare, default slack",
                 {},
                 static_cast<std::size_t>(seconds * 240)};
    out.late.reserve(out.expected);
    std::thread t([&] {
        pthread_setname_np(pthread_self(), "bare.tick");
        if (slackNs)
            prctl(PR_SET_TIMERSLACK, slackNs, 0, 0, 0);
        for (std::size_t n = 0; n < out.expected; ++n) {
            const double deadline = first + static_cast<double>(n) * kInterval;
            const timespec ts = toTimespec(deadline);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
            }
            out.late.push_back(monotonicNow() - deadline);
            if (n == 0)
                out.cpu = -threadCpuNow();
        }
        out.cpu += threadCpuNow();
    });
    t.join();
    return out;
}

// What the queue's wake-up path costs without asio: one absolute timerfd in an epoll set.
Lateness measureEpoll(double seconds, double first) {
    Lateness out{"timerfd + epoll", {}, static_cast<std::size_t>(seconds * 240)};
    out.late.reserve(out.expected);
    std::thread t([&] {
        const int ep = epoll_create1(EPOLL_CLOEXEC);
        const int tfd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        epoll_event ev{};
        ev.events = EPOLLIN;
        epoll_ctl(ep, EPOLL_CTL_ADD, tfd, &ev);
        for (std::size_t n = 0; n < out.expected; ++n) {
            const double deadline = first + static_cast<double>(n) * kInterval;
            itimerspec its{};
            its.it_value = toTimespec(deadline);
            timerfd_settime(tfd, TFD_TIMER_ABSTIME, &its, nullptr);
            epoll_event got{};
            while (epoll_wait(ep, &got, 1, -1) != 1) {
            }
            out.late.push_back(monotonicNow() - deadline);
        }
        close(tfd);
        close(ep);
    });
    t.join();
    return out;
}

// The queue's loop with its own absolute timerfd in place of asio's timer queue (which
// resets its shared timerfd before it runs due handlers and rounds deadlines to µs): shows
// what asio's timers add on top of the reactor.
Lateness measureAsioTimerfd(double seconds, double first) {
    Lateness out{"asio + own timerfd", {}, static_cast<std::size_t>(seconds * 240)};
    out.late.reserve(out.expected);
    AsioWorkQueue q;
    const int tfd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    std::promise<void> done;
    auto f = done.get_future();
    std::size_t n = 0;
    std::unique_ptr<asio::posix::stream_descriptor> sd;
    std::function<void()> arm;
    q.post([&] {
        sd = std::make_unique<asio::posix::stream_descriptor>(q.context(), tfd);  // owns tfd
        arm = [&] {
            itimerspec its{};
            its.it_value = toTimespec(first + static_cast<double>(n) * kInterval);
            timerfd_settime(tfd, TFD_TIMER_ABSTIME, &its, nullptr);
            sd->async_wait(asio::posix::stream_descriptor::wait_read, [&](const asio::error_code&) {
                out.late.push_back(monotonicNow() - (first + static_cast<double>(n) * kInterval));
                if (++n == out.expected) {
                    sd.reset();
                    done.set_value();
                    return;
                }
                arm();
            });
        };
        arm();
    });
    f.wait();
    return out;
}

void printLateness(const std::vector<Lateness>& rows) {
    std::printf("\nFrame-tick lateness at 240 Hz (µs past the deadline)\n");
    std::printf("%-26s %8s %8s %8s %8s %8s %10s\n", "loop", "ticks", "p50", "p99", "max",
                ">=1 tick", "CPU/tick");
    for (const auto& r : rows) {
        std::printf("%-26s %8zu %8.1f %8.1f %8.1f %8zu %10.2f\n", r.name.c_str(), r.late.size(),
                    r.percentile(0.5) * 1e6, r.percentile(0.99) * 1e6, r.max() * 1e6,
                    static_cast<std::size_t>(std::count_if(
                        r.late.begin(), r.late.end(), [](double l) { return l >= kInterval; })),
                    r.cpuPerTick() * 1e6);
    }
    const Lateness& q = rows[0];
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const Lateness& b = rows[i];
        std::printf("queue − %-18s   p50 %+7.1f µs (goal ≤ 20)   p99 %+7.1f µs (goal ≤ 50)\n",
                    b.name.c_str(), (q.percentile(0.5) - b.percentile(0.5)) * 1e6,
                    (q.percentile(0.99) - b.percentile(0.99)) * 1e6);
    }
    std::printf("\n");
}

// --- One frame tick with aim active ---

// A queue whose clock the benchmark sets; tasks run at once, timers never fire.
class SteppedQueue final : public WorkQueue {
  public:
    void post(Task task) override { task(); }
    double now() const override { return t; }
    std::unique_ptr<Timer> makeTimer(Task) override { return std::make_unique<IdleTimer>(); }
    std::unique_ptr<FdWatch> watchReadable(int, Task) override {
        return std::make_unique<FdWatch>();
    }
    bool isCurrent() const override { return true; }
    double t = 1000;

  private:
    struct IdleTimer final : Timer {
        void schedule(double, double, double) override {}
        void cancel() override {}
    };
};

// Main-thread publications are built (their cost is the tick's) but dropped.
class DroppingMainQueue final : public MainQueue {
  public:
    void post(Task) override {}
    double now() const override { return 0; }
    std::unique_ptr<Cancelable> postDelayed(double, Task) override {
        return std::make_unique<Nothing>();
    }
    std::unique_ptr<Cancelable> repeat(double, Task) override {
        return std::make_unique<Nothing>();
    }

  private:
    struct Nothing final : Cancelable {
        void cancel() override {}
    };
};

class OneDisplay final : public DisplaySource {
  public:
    std::vector<Rect> activeDisplays() override { return {Rect{0, 0, 1920, 1080}}; }
    Rect mainDisplay() override { return Rect{0, 0, 1920, 1080}; }
};

class NoScreens final : public LivePlatform {
  public:
    std::vector<Screen> screens() override { return {}; }
    Subscription watchScreens(std::function<void()>) override { return {}; }
    bool trusted() override { return true; }
};

void BM_FrameTickAiming(benchmark::State& state) {
    SteppedQueue queue;
    DroppingMainQueue main;
    RecordingSink sink;
    OneDisplay source;
    Displays displays(source);
    MemoryDefaults defaults;
    NoScreens platform;
    auto live = Live::create(platform, defaults, main);
    auto receiver =
        Receiver::create({live, queue, main, sink, displays, defaults}, {.openWiFi = false});

    // A phone sending 120 aim samples a second while the user sweeps across the screen;
    // the tick runs at 240 Hz between them.
    std::uint16_t ms = 0;
    std::int64_t tick = 0, posted = 0;
    for (auto _ : state) {
        queue.t += kInterval;
        if (tick % 2 == 0) {
            ms = static_cast<std::uint16_t>(ms + 8);
            const double phase = static_cast<double>(tick) * 0.01;
            receiver->pointer().aimAt(20 * std::sin(phase), 10 * std::cos(phase * 0.7), ms);
        }
        ++tick;
        if (sink.calls.size() > 4096) {
            posted += static_cast<std::int64_t>(sink.calls.size());
            sink.clear();
        }
        // Only the tick is timed; the two clock reads add about 30 ns.
        const auto begin = std::chrono::steady_clock::now();
        receiver->pointer().frameTick();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    posted += static_cast<std::int64_t>(sink.calls.size());
    state.counters["posted/tick"] =
        static_cast<double>(posted) / static_cast<double>(std::max<std::int64_t>(tick, 1));
}
BENCHMARK(BM_FrameTickAiming)->UseManualTime();

// The same, with the sample's own cost counted, timed in batches (no pause overhead).
void BM_AimSampleAndTick(benchmark::State& state) {
    SteppedQueue queue;
    DroppingMainQueue main;
    RecordingSink sink;
    OneDisplay source;
    Displays displays(source);
    MemoryDefaults defaults;
    NoScreens platform;
    auto live = Live::create(platform, defaults, main);
    auto receiver =
        Receiver::create({live, queue, main, sink, displays, defaults}, {.openWiFi = false});
    std::uint16_t ms = 0;
    std::int64_t tick = 0;
    for (auto _ : state) {
        queue.t += kInterval;
        ms = static_cast<std::uint16_t>(ms + 4);
        const double phase = static_cast<double>(tick++) * 0.01;
        receiver->pointer().aimAt(20 * std::sin(phase), 10 * std::cos(phase * 0.7), ms);
        receiver->pointer().frameTick();
        if (sink.calls.size() > 4096)
            sink.clear();
    }
}
BENCHMARK(BM_AimSampleAndTick);

}  // namespace
}  // namespace nivlet

int main(int argc, char** argv) {
    double seconds = 10;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            seconds = std::atof(argv[i] + 10);
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());

    using namespace nivlet;
    // All the loops run at once, so they see the same machine; their grids are offset
    // by a sixth of a tick each so that they do not wake together.
    const double start = monotonicNow() + 0.1;
    auto queue = std::async(std::launch::async, [&] {
        auto q = EpollWorkQueue::create();
        return measureQueue("EpollWorkQueue", *q, seconds, start);
    });
    auto asio = std::async(std::launch::async, [&] {
        AsioWorkQueue q;
        return measureQueue("AsioWorkQueue", q, seconds, start + 5 * kInterval / 6);
    });
    auto bare = std::async(std::launch::async,
                           [&] { return measureBare(seconds, 0, start + 2 * kInterval / 6); });
    auto tight = std::async(std::launch::async,
                            [&] { return measureBare(seconds, 1, start + 3 * kInterval / 6); });
    auto epoll = std::async(std::launch::async,
                            [&] { return measureEpoll(seconds, start + 4 * kInterval / 6); });
    auto own = std::async(std::launch::async,
                          [&] { return measureAsioTimerfd(seconds, start + kInterval / 6); });
    printLateness({queue.get(), bare.get(), tight.get(), epoll.get(), own.get(), asio.get()});

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
