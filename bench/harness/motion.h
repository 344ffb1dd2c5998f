#pragma once
// X side of the end-to-end measurements: a private Xvfb, an observer client that records
// every MotionNotify with the monotonic time it was read, and the matching of motion steps
// (sent at known times) to the first motion each one caused.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/process.h"

namespace nivlet::bench {

// A private Xvfb on a display number it picks itself (-displayfd), so parallel runs
// never collide.
struct Xvfb {
    Child child;
    std::string display;  // ":N"

    static std::optional<Xvfb> start(int width, int height, const std::string& logPath) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return std::nullopt;
        SpawnOptions o;
        o.argv = {
            "Xvfb",      "-displayfd", std::to_string(fds[1]),
            "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
            "-nolisten", "tcp",        "-noreset"};
        o.stderrPath = logPath;
        o.keepFds = {fds[1]};
        auto c = Child::spawn(o);
        close(fds[1]);
        if (!c) {
            close(fds[0]);
            return std::nullopt;
        }
        std::string number;
        auto until = monotonicNs() + 10'000'000'000LL;
        while (monotonicNs() < until) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[32];
                ssize_t n = read(fds[0], buf, sizeof buf);
                if (n <= 0)
                    break;
                number.append(buf, static_cast<std::size_t>(n));
                if (number.find('\n') != std::string::npos)
                    break;
            }
            if (!c->running())
                break;
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
            number.pop_back();
        if (number.empty())
            return std::nullopt;
        Xvfb x;
        x.child = std::move(*c);
        x.display = ":" + number;
        return x;
    }
};

// A control connection for warping and injecting on one display.
class XControl {
  public:
    explicit XControl(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
    ~XControl() {
        if (dpy_)
            XCloseDisplay(dpy_);
    }
    XControl(const XControl&) = delete;
    XControl& operator=(const XControl&) = delete;

    bool ok() const { return dpy_ != nullptr; }
    // Each call does nothing when the display did not open.
    void moveTo(int x, int y) {
        if (!dpy_)
            return;
        XTestFakeMotionEvent(dpy_, -1, x, y, 0);
        XSync(dpy_, False);
    }
    // One relative motion, flushed (not waited for).
    void moveBy(int dx, int dy) {
        if (!dpy_)
            return;
        XTestFakeRelativeMotionEvent(dpy_, dx, dy, 0);
        XFlush(dpy_);
    }
    std::pair<int, int> pointer() {
        if (!dpy_)
            return {-1, -1};
        Window root, child;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return {rx, ry};
    }

  private:
    Display* dpy_;
};

struct MotionSample {
    std::int64_t t = 0;  // monotonic ns when the observer read it
    int x = 0;
    int y = 0;
};

// An ordinary X client: a full-screen, override-redirect input-only window on top that
// selects pointer motion. Reads on its own thread and stamps each event as it is read.
class MotionObserver {
  public:
    ~MotionObserver() { stop(); }

    bool start(const std::string& display) {
        ready_ = false;
        failed_ = false;
        thread_ = std::thread([this, display] { run(display); });
        auto until = monotonicNs() + 5'000'000'000LL;
        while (!ready_ && !failed_ && monotonicNs() < until) sleepSeconds(0.002);
        return ready_;
    }
    void stop() {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // The samples read at or after |since|.
    std::vector<MotionSample> samplesSince(std::int64_t since) {
        std::lock_guard lock(mu_);
        std::vector<MotionSample> out;
        for (const auto& s : samples_)
            if (s.t >= since)
                out.push_back(s);
        return out;
    }
    std::size_t count() {
        std::lock_guard lock(mu_);
        return samples_.size();
    }

  private:
    void run(const std::string& display) {
        Display* dpy = XOpenDisplay(display.c_str());
        if (!dpy) {
            failed_ = true;
            return;
        }
        int screen = DefaultScreen(dpy);
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.event_mask = PointerMotionMask | StructureNotifyMask;
        Window w = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0,
                                 static_cast<unsigned>(DisplayWidth(dpy, screen)),
                                 static_cast<unsigned>(DisplayHeight(dpy, screen)), 0, 0, InputOnly,
                                 CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
        XMapRaised(dpy, w);
        XSync(dpy, False);
        // Mapped once MapNotify arrives; bounded.
        auto until = monotonicNs() + 3'000'000'000LL;
        bool mapped = false;
        while (!mapped && monotonicNs() < until) {
            while (XPending(dpy)) {
                XEvent e;
                XNextEvent(dpy, &e);
                if (e.type == MapNotify)
                    mapped = true;
            }
            if (!mapped)
                sleepSeconds(0.002);
        }
        if (!mapped) {
            XCloseDisplay(dpy);
            failed_ = true;
            return;
        }
        ready_ = true;
        int fd = ConnectionNumber(dpy);
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 20);
            while (XPending(dpy)) {
                XEvent e;
                XNextEvent(dpy, &e);
                if (e.type != MotionNotify)
                    continue;
                MotionSample s{monotonicNs(), e.xmotion.x_root, e.xmotion.y_root};
                std::lock_guard lock(mu_);
                if (samples_.size() < kMaxSamples)
                    samples_.push_back(s);
            }
        }
        XDestroyWindow(dpy, w);
        XCloseDisplay(dpy);
    }

    static constexpr std::size_t kMaxSamples = 2'000'000;
    std::thread thread_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> stopping_{false};
    std::mutex mu_;
    std::vector<MotionSample> samples_;
};

// One step of a stream: sent at |t| (monotonic ns, just before sendto or the injection),
// moving the pointer's goal along x from |before| to |after| (pixels).
struct Step {
    std::int64_t t = 0;
    double before = 0;
    double after = 0;
};

struct StepMatch {
    std::vector<double> latencyMs;  // sendto → first motion the step caused
    std::vector<double> share;      // part of the step's delta injected within the window
    std::size_t missed = 0;         // steps that caused no motion at all
};

// Motion runs along +x only, so a sample beyond a step's |before| can only come from that
// step or a later one: the first such sample after the step was sent is its first motion.
// |shareWindowNs| after that first motion, the pointer's progress over the step's delta is
// its share (clamped to 0..1).
inline StepMatch matchSteps(const std::vector<Step>& steps, const std::vector<MotionSample>& ev,
                            std::int64_t shareWindowNs) {
    StepMatch m;
    std::size_t j = 0;
    for (const auto& s : steps) {
        while (j < ev.size() && ev[j].t < s.t) ++j;
        std::size_t k = j;
        while (k < ev.size() && !(ev[k].x > s.before + 1e-9)) ++k;
        if (k == ev.size()) {
            ++m.missed;
            continue;
        }
        m.latencyMs.push_back(static_cast<double>(ev[k].t - s.t) / 1e6);
        if (shareWindowNs > 0) {
            std::size_t e = k;
            while (e + 1 < ev.size() && ev[e + 1].t <= ev[k].t + shareWindowNs) ++e;
            double d = s.after - s.before;
            if (d > 0) {
                double part = (ev[e].x - s.before) / d;
                m.share.push_back(std::clamp(part, 0.0, 1.0));
            }
        }
    }
    return m;
}

}  // namespace nivlet::bench
