/*
 * Builds one X desktop per process and lets tests look at it and drive it. desktop() does the
 * whole setup inside a static initialiser, and the other functions share the connection and
 * compositor it leaves behind. Pixel reads, pointer moves and clicks go over that connection,
 * separate from Qt's own. Call overlayDisplay() first and go on only when it returns a name, since
 * the helpers expect an open connection.
 */
#include "support/qt/overlay_desktop.h"

// Qt before Xlib: Xlib's macros (None, Status, Bool) break Qt's headers.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>

#include <cstdlib>
#include <memory>

#include "support/child_process.h"
#include "support/qt/qt_app.h"
#include "support/xvfb.h"

namespace nivlet::test {

namespace {

struct Desktop {
    int dpi = 0;
    std::unique_ptr<Xvfb> xvfb;
    std::unique_ptr<ChildProcess> compositor;
    std::string display;
    Display* connection = nullptr;
};

bool hasCompositor(Display* d) {
    return XGetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False)) != 0;
}

// Checks |done| before the clock, so a condition that already holds succeeds at once; gives up
// after about 5 s. Events are processed only once an application exists, because setup waits for
// the compositor before it calls qtApp().
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 5000)
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Only the first call's |dpi| counts: the static is built once, even when setup stops part way. An
// early return leaves |display| empty, which is how callers learn that it failed.
Desktop& desktop(int dpi = 96) {
    static Desktop s = [dpi] {
        Desktop made;
        made.dpi = dpi;
        std::string why;
        made.xvfb = Xvfb::start("3840x1080x24", 10, &why);
        if (!made.xvfb)
            return made;
        const std::string d = made.xvfb->display();
        // Each monitor is 1920 px over 508 mm, about 96 dpi (1920 / 508 × 25.4), and B starts at x
        // 1920, where A ends.
        const bool monitors =
            runWithDisplay(
                d, {"xrandr", "--setmonitor", "*A", "1920/508x1080/286+0+0", "screen"}) == 0 &&
            runWithDisplay(
                d, {"xrandr", "--setmonitor", "B", "1920/508x1080/286+1920+0", "none"}) == 0 &&
            runWithDisplay(d, {"xsetroot", "-solid", "#305080"}) == 0;
        if (!monitors)
            return made;
        // Qt reads Xft.dpi from the root window's resources at start.
        const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
        made.connection = XOpenDisplay(d.c_str());
        if (!made.connection)
            return made;
        XChangeProperty(made.connection, DefaultRootWindow(made.connection), XA_RESOURCE_MANAGER,
                        XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.data()),
                        int(resources.size()));
        setenv("DISPLAY", d.c_str(), 1);
        setenv("XCURSOR_THEME", "Adwaita", 1);
        setenv("XCURSOR_SIZE", "24", 1);
        // What a desktop sets on its root window: the standard arrow.
        XDefineCursor(made.connection, DefaultRootWindow(made.connection),
                      XcursorLibraryLoadCursor(made.connection, "left_ptr"));
        // Gets the resources and the cursor to the server before Qt opens its own connection and
        // reads them.
        XSync(made.connection, False);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("XDG_SESSION_TYPE");
        made.compositor = ChildProcess::start({"/usr/bin/xcompmgr"});
        if (!made.compositor || !waitFor([&] { return hasCompositor(made.connection); }))
            return made;
        qtApp();
        // Set last, so a non-empty name means that every check above passed.
        made.display = d;
        return made;
    }();
    return s;
}

}  // namespace

const std::string& overlayDisplay(int dpi) {
    static const std::string none;
    Desktop& d = desktop(dpi);
    // After a first call with 192, asking for 96 gives the empty name.
    return d.dpi == dpi ? d.display : none;
}

Display* testConnection() {
    return desktop().connection;
}

std::vector<QColor> rootPixels(int x, int y, int width, int height) {
    Display* d = testConnection();
    std::vector<QColor> out;
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, unsigned(width), unsigned(height),
                              AllPlanes, ZPixmap);
    if (!image)
        return out;
    // Row by row: pixel (i, j) lands at index j * width + i.
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const unsigned long p = XGetPixel(image, i, j);
            // 0x305080 splits into red 0x30, green 0x50 and blue 0x80.
            out.emplace_back(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF));
        }
    XDestroyImage(image);
    return out;
}

QColor rootPixel(int x, int y) {
    const auto pixels = rootPixels(x, y, 1, 1);
    return pixels.empty() ? QColor() : pixels.front();
}

void movePointer(int x, int y) {
    Display* d = testConnection();
    XTestFakeMotionEvent(d, 0, x, y, CurrentTime);
    XSync(d, False);
}

void clickButton(unsigned button) {
    Display* d = testConnection();
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XSync(d, False);
}

bool stopCompositor() {
    auto& s = desktop();
    if (!s.compositor)
        return true;
    s.compositor->signal(SIGTERM);
    s.compositor->wait(5);
    s.compositor.reset();
    // The server drops a selection when its owner's connection closes, so this waits for the
    // server to notice the exit.
    return waitFor([&] { return !hasCompositor(s.connection); });
}

bool startCompositor() {
    auto& s = desktop();
    // A compositor already held is kept; a repeated call then only waits for the selection.
    if (!s.compositor)
        s.compositor = ChildProcess::start({"/usr/bin/xcompmgr"});
    return s.compositor && waitFor([&] { return hasCompositor(s.connection); });
}

}  // namespace nivlet::test
