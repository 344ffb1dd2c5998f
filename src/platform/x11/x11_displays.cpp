/*
 * Keeps a cached list of monitor rectangles that callers read under a lock, so a read causes no X
 * traffic. open() fills the cache on the caller's thread; watch() then leaves the connection to
 * one thread, which sleeps in poll() until X events or a byte in the wake pipe arrive, and
 * refreshes the cache before it calls back. The lock covers rects_ and main_ but not the
 * connection, so no other thread may use that while the watcher runs. The destructor ends and
 * joins the thread before the connection closes.
 */
#include "platform/x11/x11_displays.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/x11/x11_errors.h"

namespace nivlet {

struct X11DisplaySource::Connection {
    Display* dpy = nullptr;
    Window root = 0;
    int screen = 0;
    bool randr = false;
    int randrEventBase = 0;

    ~Connection() {
        if (!dpy)
            return;
        // Errors of requests still under way come back during this sync, while the display is
        // still registered; after forgetErrors() they would reach the previous handler.
        XSync(dpy, False);
        forgetErrors(dpy);
        XCloseDisplay(dpy);
    }
};

std::unique_ptr<X11DisplaySource> X11DisplaySource::open(const char* displayName) {
    auto c = std::make_unique<Connection>();
    c->dpy = XOpenDisplay(displayName);
    if (!c->dpy)
        return nullptr;
    tolerateErrors(c->dpy);
    c->screen = DefaultScreen(c->dpy);
    c->root = RootWindow(c->dpy, c->screen);
    int errorBase = 0, major = 0, minor = 0;
    // Monitor queries need RandR 1.5: a server that reports 1.4 fails this test, 1.5 and 2.0 pass.
    c->randr = XRRQueryExtension(c->dpy, &c->randrEventBase, &errorBase) &&
               XRRQueryVersion(c->dpy, &major, &minor) && (major > 1 || minor >= 5);
    auto source = std::unique_ptr<X11DisplaySource>(new X11DisplaySource(std::move(c)));
    source->refresh();
    return source;
}

X11DisplaySource::X11DisplaySource(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

X11DisplaySource::~X11DisplaySource() {
    if (watcher_.joinable()) {
        // One byte makes the pipe readable and so ends the poll in run(), which has no timeout.
        const char byte = 1;
        while (write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
        }
        watcher_.join();
    }
    if (wakeRead_ >= 0)
        close(wakeRead_);
    if (wakeWrite_ >= 0)
        close(wakeWrite_);
}

std::vector<Rect> X11DisplaySource::activeDisplays() {
    std::lock_guard guard(lock_);
    return rects_;
}

Rect X11DisplaySource::mainDisplay() {
    std::lock_guard guard(lock_);
    return main_;
}

void X11DisplaySource::refresh() {
    auto& c = *connection_;
    const Rect screen{0, 0, double(DisplayWidth(c.dpy, c.screen)),
                      double(DisplayHeight(c.dpy, c.screen))};
    std::vector<Rect> rects;
    std::optional<Rect> primary;
    if (c.randr) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(c.dpy, c.root, True, &count);
        for (int i = 0; monitors && i < count; ++i) {
            const auto& m = monitors[i];
            if (m.width <= 0 || m.height <= 0)
                continue;
            const Rect r{double(m.x), double(m.y), double(m.width), double(m.height)};
            // Only the first primary moves to the front: monitors A, B (primary), C are listed as
            // B, A, C.
            if (m.primary && !primary) {
                primary = r;
                rects.insert(rects.begin(), r);
            } else {
                rects.push_back(r);
            }
        }
        if (monitors)
            XRRFreeMonitors(monitors);
    }
    if (rects.empty())
        rects.push_back(screen);
    // Taken after the server has answered, so readers wait only for the swap and not for a round
    // trip.
    std::lock_guard guard(lock_);
    main_ = primary.value_or(rects.front());
    rects_ = std::move(rects);
}

void X11DisplaySource::watch(std::function<void()> changed) {
    if (watcher_.joinable())
        return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
    auto& c = *connection_;
    XSelectInput(c.dpy, c.root, StructureNotifyMask);
    if (c.randr)
        XRRSelectInput(
            c.dpy, c.root,
            RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    XFlush(c.dpy);
    watcher_ = std::thread([this, changed = std::move(changed)] { run(changed); });
}

void X11DisplaySource::run(std::function<void()> changed) {
    auto& c = *connection_;
    for (;;) {
        bool dirty = false;
        while (XPending(c.dpy) > 0) {
            XEvent ev;
            XNextEvent(c.dpy, &ev);
            // Updates the screen size that Xlib holds, which refresh() reads through DisplayWidth
            // and DisplayHeight.
            if (c.randr)
                XRRUpdateConfiguration(&ev);
            if (ev.type == ConfigureNotify && ev.xconfigure.window == c.root)
                dirty = true;
            if (c.randr && (ev.type == c.randrEventBase + RRScreenChangeNotify ||
                            ev.type == c.randrEventBase + RRNotify))
                dirty = true;
        }
        if (dirty) {
            refresh();
            if (changed)
                changed();
            continue;  // the query may have read more events
        }
        // XPending has just returned 0, so Xlib's own queue is empty and sleeping on the
        // descriptor misses no event.
        pollfd fds[2] = {{ConnectionNumber(c.dpy), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            return;
    }
}

}  // namespace nivlet
