// The big pointer's cost and lag on a composited 1920 × 1080 Xvfb, each figure next to a
// bare loop in the same run (a timer at the same rate that only reads the cursor).
//
//   RESULT overlay idle_pct= idle_floor_pct= idle_layouts= arrow_pct= spot_pct=
//                  moving_floor_pct= lag_p50_ms= lag_p95_ms= refresh_ms=
//
// CPU is this process's (user + system, Qt's X thread included) minus the thread that plays
// the mouse, as a percentage of one core. Lag runs from the XTest motion to the refresh
// that hands the overlay its new position (the repaint request; the compositor's own
// delay comes after). Renderer: QRasterWindow + QPainter (software), composited by xcompmgr.
#include <pthread.h>
#include <time.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/defaults.h"
#include "harness/motion.h"
#include "harness/process.h"
#include "harness/self_usage.h"
#include "harness/stats.h"
#include "live/live.h"
#include "overlay/big_pointer.h"
#include "platform/x11/x11_cursor.h"
#include "support/fakes.h"
#include "ui/overlay/qt_overlay_host.h"

// Xlib last: its macros trip over Qt's names.
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace nivlet::bench {
namespace {

double threadCpu(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The main queue on Qt's loop and the monotonic clock.
class QtQueue final : public MainQueue {
  public:
    void post(Task task) override { QTimer::singleShot(0, std::move(task)); }
    double now() const override { return monotonicSeconds(); }
    std::unique_ptr<Cancelable> postDelayed(double delay, Task task) override {
        return schedule(delay, false, std::move(task));
    }
    std::unique_ptr<Cancelable> repeat(double interval, Task task) override {
        return schedule(interval, true, std::move(task));
    }

  private:
    class Pending final : public Cancelable {
      public:
        explicit Pending(QTimer* t) : timer_(t) {}
        ~Pending() override { cancel(); }
        void cancel() override {
            if (timer_) {
                timer_->stop();
                timer_->deleteLater();
                timer_ = nullptr;
            }
        }

      private:
        QTimer* timer_;
    };
    std::unique_ptr<Cancelable> schedule(double delay, bool again, Task task) {
        auto* timer = new QTimer;
        timer->setSingleShot(!again);
        timer->setInterval(int(delay * 1000));
        QObject::connect(timer, &QTimer::timeout, timer, std::move(task));
        timer->start();
        return std::make_unique<Pending>(timer);
    }
};

// The real overlay host, with a note of when screen 0's overlay was given each position.
class RecordingHost final : public OverlayHost {
  public:
    explicit RecordingHost(QtOverlayHost& real) : real_(real) {}
    std::vector<Rect> screens() override { return real_.screens(); }
    Subscription watchScreens(std::function<void()> c) override {
        return real_.watchScreens(std::move(c));
    }
    std::unique_ptr<OverlayPanel> makePanel(std::size_t index, const Rect& frame) override {
        auto panel = real_.makePanel(index, frame);
        if (!panel)
            return nullptr;
        return std::make_unique<Panel>(std::move(panel), index == 0 ? this : nullptr);
    }
    std::unique_ptr<Cancelable> refresh(OverlayPanel& first, std::function<void()> frame) override {
        return real_.refresh(static_cast<Panel&>(first).inner(), std::move(frame));
    }

    std::vector<std::pair<double, double>> shown;  // (time, x) of each layout
    int layouts = 0;

  private:
    class Panel final : public OverlayPanel {
      public:
        Panel(std::unique_ptr<OverlayPanel> inner, RecordingHost* host)
            : inner_(std::move(inner)), host_(host) {}
        void draw(const PointerArt& art) override { inner_->draw(art); }
        void layout(const OverlayLayout& l) override {
            if (host_) {
                ++host_->layouts;
                host_->shown.emplace_back(monotonicSeconds(), l.pointer.x);
            }
            inner_->layout(l);
        }
        void setSharing(Sharing s) override { inner_->setSharing(s); }
        void orderFront() override { inner_->orderFront(); }
        OverlayPanel& inner() { return *inner_; }

      private:
        std::unique_ptr<OverlayPanel> inner_;
        RecordingHost* host_;
    };
    QtOverlayHost& real_;
};

// Plays the mouse at 60 Hz along a line, each position new, noting when each was sent.
class Mover {
  public:
    explicit Mover(const std::string& display) : display_(display) {}
    void start() {
        stop_ = false;
        thread_ = std::thread([this] { run(); });
        while (!clockReady_) std::this_thread::yield();
    }
    double stop() {
        stop_ = true;
        thread_.join();
        return cpu_;
    }
    double cpuNow() const { return threadCpu(clock_); }
    std::map<int, double> sent;  // x → time

  private:
    void run() {
        pthread_getcpuclockid(pthread_self(), &clock_);
        clockReady_ = true;
        Display* d = XOpenDisplay(display_.c_str());
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        int x = 200, step = 0;
        while (!stop_ && d) {
            next.tv_nsec += 16'666'667;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            x = 200 + (step++ % 1400);
            {
                std::lock_guard guard(lock);
                sent[x] = monotonicSeconds();
            }
            XTestFakeMotionEvent(d, 0, x, 500, CurrentTime);
            XFlush(d);
        }
        if (d)
            XCloseDisplay(d);
        cpu_ = threadCpu(clock_);
    }
    std::string display_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> clockReady_{false};
    clockid_t clock_{};
    double cpu_ = 0;

  public:
    std::mutex lock;
};

// Runs Qt's loop (blocking in poll, as the agent does) for |seconds|.
void runFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Per cent of one core this process spent over |seconds|, less |exclude|'s growth.
template <class Exclude>
double cpuOver(double seconds, Exclude exclude) {
    const double c0 = processCpuSeconds(), e0 = exclude(), t0 = monotonicSeconds();
    runFor(seconds);
    const double c1 = processCpuSeconds(), e1 = exclude(), t1 = monotonicSeconds();
    return 100 * ((c1 - c0) - (e1 - e0)) / (t1 - t0);
}

int run(int argc, char** argv) {
    double seconds = 3;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);

    auto x = Xvfb::start(1920, 1080, "/dev/null");
    if (!x) {
        std::fprintf(stderr, "bench_overlay: Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", x->display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    SpawnOptions o;
    o.argv = {"xcompmgr"};
    o.env = {{"DISPLAY", x->display}};
    auto compositor = Child::spawn(o);
    Display* control = XOpenDisplay(x->display.c_str());
    if (!compositor || !control) {
        std::fprintf(stderr, "bench_overlay: xcompmgr or the display is missing\n");
        return 1;
    }
    XDefineCursor(control, DefaultRootWindow(control),
                  XcursorLibraryLoadCursor(control, "left_ptr"));
    const Atom cm = XInternAtom(control, "_NET_WM_CM_S0", False);
    for (double until = monotonicSeconds() + 10;
         XGetSelectionOwner(control, cm) == 0 && monotonicSeconds() < until;)
        sleepSeconds(0.01);
    XTestFakeMotionEvent(control, 0, 960, 540, CurrentTime);
    XSync(control, False);

    int qtArgc = 1;
    char name[] = "bench_overlay";
    char* qtArgv[] = {name, nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    QtQueue queue;
    MemoryDefaults defaults;
    FakeLivePlatform platform;
    auto live = Live::create(platform, defaults, queue);
    auto cursor = X11Cursor::open();
    if (!cursor)
        return 1;
    QtOverlayHost real({[&] { return compositingManagerRunning(cursor->display()); },
                        [&](QWindow& w) { joinAllWorkspaces(cursor->display(), w.winId()); }});
    RecordingHost host(real);
    auto pointer = BigPointer::create(*live, queue, host, *cursor);
    QSocketNotifier events(cursor->connectionFd(), QSocketNotifier::Read);
    QObject::connect(&events, &QSocketNotifier::activated, [&] { cursor->dispatch(); });
    const int interval = QtOverlayHost::intervalMs(QGuiApplication::primaryScreen()->refreshRate());

    auto noThread = [] { return 0.0; };
    // The bare loop: a timer at the overlay's rate that reads the cursor, nothing else.
    double idleFloor = 0, movingFloor = 0;
    Mover mover(x->display);
    {
        QTimer bare;
        bare.setTimerType(Qt::PreciseTimer);
        bare.setInterval(interval);
        QObject::connect(&bare, &QTimer::timeout, [&] { cursor->pointer(); });
        bare.start();
        runFor(0.5);
        idleFloor = cpuOver(seconds, noThread);
        mover.start();
        runFor(0.5);
        movingFloor = cpuOver(seconds, [&] { return mover.cpuNow(); });
        mover.stop();
    }

    PointerLook look;
    look.on = true;
    live->phase.set(Live::Phase::live);
    live->look.set(look);  // arrow, size 4, fading
    runFor(3.8);           // faded out
    const int layoutsBefore = host.layouts;
    const double idle = cpuOver(seconds, noThread);
    const int idleLayouts = host.layouts - layoutsBefore;

    auto moving = [&](PointerLook::Style style, std::vector<double>* lags) {
        look.style = style;
        live->look.set(look);
        mover.sent.clear();
        mover.start();
        runFor(0.5);
        host.shown.clear();
        const double pct = cpuOver(seconds, [&] { return mover.cpuNow(); });
        mover.stop();
        if (lags) {
            std::lock_guard guard(mover.lock);
            for (const auto& [t, px] : host.shown) {
                const auto it = mover.sent.find(int(px));
                if (it != mover.sent.end() && t >= it->second)
                    lags->push_back((t - it->second) * 1000);
            }
        }
        return pct;
    };
    std::vector<double> lags;
    const double arrow = moving(PointerLook::Style::arrow, &lags);
    const double spot = moving(PointerLook::Style::spot, nullptr);
    pointer->stop();

    const auto p50 = quantile(lags, 0.5), p95 = quantile(lags, 0.95);
    std::printf(
        "RESULT overlay idle_pct=%.3f idle_floor_pct=%.3f idle_layouts=%d arrow_pct=%.3f "
        "spot_pct=%.3f moving_floor_pct=%.3f lag_p50_ms=%.2f lag_p95_ms=%.2f refresh_ms=%d "
        "samples=%zu\n",
        idle, idleFloor, idleLayouts, arrow, spot, movingFloor, p50.value_or(-1), p95.value_or(-1),
        interval, lags.size());
    std::fflush(stdout);
    XCloseDisplay(control);
    return 0;
}

}  // namespace
}  // namespace nivlet::bench

int main(int argc, char** argv) {
    return nivlet::bench::run(argc, argv);
}
