/*
 * Builds one shared X desktop for the whole test program and lets tests change what runs on it.
 * The first call that needs it starts the X server, a session bus and openbox in that order, then
 * creates the Qt application against them; later calls reuse the result, even a failed one. The
 * other processes answer in their own time, so each change is followed by a bounded wait on what
 * the X server reports: selection owners for the window manager and compositor, the work area for
 * a top bar.
 */
#include "real_desktop.h"

// Qt before Xlib: Xlib's macros break Qt's headers.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "support/child_process.h"
#include "support/private_bus.h"
#include "support/qt/qt_app.h"
#include "support/xvfb.h"

namespace nivlet::test {

namespace {

// Filled in step by step; display is set last, so an empty one means that some step failed, even
// if connection is already open. Members go in reverse order, the compositor and window manager
// before the server they draw on.
struct Desktop {
    std::unique_ptr<Xvfb> xvfb;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<ChildProcess> windowManager;
    std::unique_ptr<ChildProcess> compositor;
    Display* connection = nullptr;
    std::string display;
};

// Bounded, and generous: the server, openbox and xcompmgr may be slow on a busy machine.
bool waitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        // Qt's events are handled while waiting, so its windows keep up with the server. Before
        // qtApp() there is no application to do that, so it sleeps instead.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        else
            ::usleep(10000);
    }
    return true;
}

// _NET_WORKAREA holds x, y, width and height for each virtual desktop; the first four values are
// read and y is the second. Xlib hands 32-bit items over as an array of long, whatever the size of
// long, hence the cast. A missing or short property gives -1.
int workAreaTopOf(Display* d) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int top = -1;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), 0, 4,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && count >= 4)
        top = int(reinterpret_cast<const long*>(data)[1]);
    if (data)
        XFree(data);
    return top;
}

bool hasSelection(Display* d, const char* name) {
    return XGetSelectionOwner(d, XInternAtom(d, name, False)) != 0;
}

// openbox says it manages the screen by owning WM_S0.
Desktop& desktop() {
    static Desktop s = [] {
        Desktop made;
        std::string why;
        const DesktopScreen& screen = desktopScreen();
        made.xvfb = Xvfb::start(
            std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24", 10, &why);
        if (!made.xvfb)
            return made;
        const std::string d = made.xvfb->display();
        made.connection = XOpenDisplay(d.c_str());
        if (!made.connection)
            return made;
        // A known background colour lets tests tell bare desktop from a window painted black.
        runWithDisplay(d, {"xsetroot", "-solid", "#305080"});
        made.bus = std::make_unique<PrivateBus>();
        // These variables, and those for Qt below, must be set before qtApp(), since Qt picks its
        // platform and scale as the application is created.
        setenv("DBUS_SESSION_BUS_ADDRESS", made.bus->address().c_str(), 1);
        setenv("DISPLAY", d.c_str(), 1);
        made.windowManager =
            ChildProcess::start({"/usr/bin/openbox", "--sm-disable"},
                                {{"DISPLAY", d}, {"XDG_CONFIG_HOME", "/nonexistent"}});
        if (!made.windowManager || !waitFor([&] { return hasSelection(made.connection, "WM_S0"); }))
            return made;
        // openbox takes the selection early in its start; the work area it publishes once
        // it has set the screen up, before it manages windows.
        if (!waitFor([&] { return workAreaTopOf(made.connection) >= 0; }))
            return made;
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("QT_SCALE_FACTOR", std::to_string(screen.scale).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("XDG_SESSION_TYPE");
        qtApp();
        made.display = d;
        return made;
    }();
    return s;
}

}  // namespace

const DesktopScreen& desktopScreen() {
    static const DesktopScreen screen = [] {
        DesktopScreen out;
        const char* wanted = std::getenv("NIVLET_TEST_DESKTOP");
        int width = 0, height = 0;
        double scale = 0;
        // All three numbers must parse: "1366x768" without a scale converts only two and falls
        // back to the default, as does a size or scale out of range.
        if (wanted && std::sscanf(wanted, "%dx%d@%lf", &width, &height, &scale) == 3 &&
            width >= 640 && height >= 480 && width <= 8192 && height <= 8192 && scale >= 1 &&
            scale <= 4)
            out = DesktopScreen{width, height, scale};
        return out;
    }();
    return screen;
}

const std::string& realDesktop() {
    return desktop().display;
}

Display* desktopConnection() {
    return desktop().connection;
}

bool startCompositor() {
    auto& s = desktop();
    // A compositor already started is kept, so a repeated call only waits for the selection.
    if (!s.compositor)
        s.compositor = ChildProcess::start({"/usr/bin/xcompmgr"}, {{"DISPLAY", s.display}});
    return s.compositor && waitFor([&] { return hasSelection(s.connection, "_NET_WM_CM_S0"); });
}

bool stopCompositor() {
    auto& s = desktop();
    if (s.compositor) {
        s.compositor->signal(SIGTERM);
        s.compositor->wait(5);
        s.compositor.reset();
    }
    // Without a compositor the selection has no owner and this returns true at once, so tests can
    // call it just to be sure of the starting state.
    return waitFor([&] { return !hasSelection(s.connection, "_NET_WM_CM_S0"); });
}

int workAreaTop() {
    return workAreaTopOf(desktopConnection());
}

TopBar::TopBar(int height) {
    Display* d = desktopConnection();
    const int width = DisplayWidth(d, DefaultScreen(d));
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x202020;
    window_ = XCreateWindow(d, DefaultRootWindow(d), 0, 0, unsigned(width), unsigned(height), 0,
                            CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
    const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
    // left, right, top, bottom, then the start and end of each.
    const long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
    XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
    // The older property takes just the first four values, without the spans.
    XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 4);
    // Mapped only after the type and struts are set, so the window manager finds them when it
    // first handles the window.
    XMapWindow(d, window_);
    XSync(d, False);
    reserved_ = waitFor([&] { return workAreaTop() == height; });
}

TopBar::~TopBar() {
    Display* d = desktopConnection();
    XDestroyWindow(d, window_);
    XSync(d, False);
    // Waits for the space to be given back, so that the next test doesn't start with this bar's
    // work area.
    waitFor([&] { return workAreaTop() == 0; });
}

}  // namespace nivlet::test
