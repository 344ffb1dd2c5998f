// Nivlet through the Xwayland of GNOME's and KDE's compositors with no tray (GNOME without
// the AppIndicator extension; KWin without Plasma's panel): the panel stands in, under a
// top bar of X's kind that reserves its height (_NET_WM_STRUT_PARTIAL).
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/geometry.h"
#include "support/child_process.h"
#include "support/kwin_rig.h"
#include "support/mutter_rig.h"
#include "support/wayland_session.h"

namespace nivlet {
namespace {

const std::string kNivlet = std::string(NIVLET_BINARY_DIR) + "/nivlet";
constexpr int kWidth = 1280, kHeight = 800, kBar = 32;

struct XWindow {
    std::string type;   // the first _NET_WM_WINDOW_TYPE, without its prefix
    Rect frame;         // on the root
    long titleBar = 0;  // the top of _NET_FRAME_EXTENTS: the window manager's frame above it
};

long frameTop(Display* d, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    long top = 0;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
        data) {
        if (n == 4)
            top = reinterpret_cast<const long*>(data)[2];
        XFree(data);
    }
    return top;
}

std::string firstType(Display* d, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), 0, 1, False, XA_ATOM,
                           &type, &format, &n, &after, &data) == Success &&
        data) {
        if (n == 1) {
            char* atom = XGetAtomName(d, *reinterpret_cast<Atom*>(data));
            name = std::string(atom).substr(std::string("_NET_WM_WINDOW_TYPE_").size());
            XFree(atom);
        }
        XFree(data);
    }
    return name;
}

// The viewable windows named "Nivlet", wherever the window manager put them (mutter
// puts a managed one in a frame of its own).
void collect(Display* d, Window w, std::vector<XWindow>& found) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a{};
        char* name = nullptr;
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable)
            continue;
        if (XFetchName(d, children[i], &name) && name) {
            if (std::string(name) == "Nivlet") {
                int x = 0, y = 0;
                Window child = 0;
                XTranslateCoordinates(d, children[i], root, 0, 0, &x, &y, &child);
                found.push_back({firstType(d, children[i]),
                                 {double(x), double(y), double(a.width), double(a.height)},
                                 frameTop(d, children[i])});
            }
            XFree(name);
        }
        collect(d, children[i], found);
    }
    if (children)
        XFree(children);
}

std::vector<XWindow> nivletWindows(Display* d) {
    std::vector<XWindow> found;
    collect(d, DefaultRootWindow(d), found);
    return found;
}

std::optional<Rect> workArea(Display* d) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<Rect> area;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), 0, 4,
                           False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
        data) {
        if (n == 4) {
            const long* v = reinterpret_cast<const long*>(data);
            area = Rect{double(v[0]), double(v[1]), double(v[2]), double(v[3])};
        }
        XFree(data);
    }
    return area;
}

// A dock across the top that reserves kBar pixels, as a top bar does.
Window topBar(Display* d) {
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, kWidth, kBar, 0, 0, 0);
    const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
    const long strut[12] = {0, 0, kBar, 0, 0, 0, 0, 0, 0, kWidth - 1, 0, 0};
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
    XMapWindow(d, w);
    XFlush(d);
    return w;
}

bool inside(const Rect& inner, const Rect& outer) {
    return inner.minX() >= outer.minX() && inner.minY() >= outer.minY() &&
           inner.maxX() <= outer.maxX() && inner.maxY() <= outer.maxY();
}

// Reads the child's lines while |done| does not hold, at most |seconds|.
bool until(ChildProcess& child, const std::function<bool()>& done, double seconds = 20) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (done())
            return true;
        child.readLine(0.05);
    }
    return done();
}

// Starts a first launch of nivlet with |env| (no tray on its bus) and checks its two
// windows on |d|: the panel top centre right below what the bars reserve (|area|), the
// guide with its title bar inside |area|.
void expectPanelAndGuide(Display* d, test::WaylandSession::Env env, const Rect& area) {
    test::WaylandSession session;
    const auto bus = env["DBUS_SESSION_BUS_ADDRESS"];
    auto nivlet = ChildProcess::start({kNivlet}, session.env(std::move(env), bus));
    ASSERT_TRUE(nivlet);
    auto ofType = [&](const std::string& type) -> std::optional<XWindow> {
        for (const XWindow& w : nivletWindows(d))
            if (w.type == type)
                return w;
        return std::nullopt;
    };
    auto framed = [&]() -> std::optional<Rect> {
        const auto guide = ofType("NORMAL");
        if (!guide)
            return std::nullopt;
        return Rect{guide->frame.x, guide->frame.y - guide->titleBar, guide->frame.width,
                    guide->frame.height + guide->titleBar};
    };
    // The window manager may show a window before it places it: wait for both to settle.
    until(*nivlet, [&] {
        return ofType("DOCK") && ofType("DOCK")->frame.minY() == area.minY() && framed() &&
               inside(*framed(), area);
    });
    ASSERT_TRUE(ofType("DOCK") && framed()) << nivlet->out() << nivlet->err();
    const Rect panel = ofType("DOCK")->frame;
    EXPECT_EQ(panel.minY(), area.minY());
    EXPECT_NEAR(panel.midX(), area.midX(), 1);
    // The guide with its title bar, above it.
    EXPECT_TRUE(inside(*framed(), area)) << framed()->x << "," << framed()->y;
    nivlet->signal(SIGTERM);
    const auto status = nivlet->wait(30);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << nivlet->err();
}

// Waits (bounded) until the window manager has taken the bar's room; the work area then.
std::optional<Rect> areaBelowBar(Display* d) {
    for (int i = 0; i < 200 && !(workArea(d) && workArea(d)->minY() == kBar); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return workArea(d);
}

TEST(ViewsOnMutterThroughXwayland, ThePanelHangsTopCentreBelowTheBarAndTheGuideKeepsOnScreen) {
    MutterRig::Options options;
    options.monitor = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    options.pipewire = false;
    options.portal = std::nullopt;
    options.xwayland = true;
    MutterRig mutter(options);
    ::setenv("XAUTHORITY", mutter.xAuthority().c_str(), 1);
    Display* d = XOpenDisplay(mutter.xDisplay().c_str());
    ::unsetenv("XAUTHORITY");
    ASSERT_TRUE(d) << mutter.log();
    topBar(d);
    const auto area = areaBelowBar(d);
    ASSERT_TRUE(area && area->minY() == kBar) << "mutter took no room for the bar";
    auto env = mutter.clientEnvironment();
    env["WAYLAND_DISPLAY"] = (mutter.runtimeDir() / mutter.waylandDisplay()).string();
    expectPanelAndGuide(d, env, *area);
    XCloseDisplay(d);
}

TEST(ViewsOnKwinThroughXwayland, ThePanelHangsTopCentreBelowTheBarAndTheGuideKeepsOnScreen) {
    test::KwinOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.xwayland = true;
    NIVLET_START_KWIN(kwin, options);
    Display* d = XOpenDisplay(kwin->xDisplay().c_str());
    ASSERT_TRUE(d) << kwin->log();
    topBar(d);
    const auto area = areaBelowBar(d);
    ASSERT_TRUE(area && area->minY() == kBar) << "KWin took no room for the bar";
    auto env = kwin->clientEnv();
    env["WAYLAND_DISPLAY"] = kwin->socketPath();
    expectPanelAndGuide(d, env, *area);
    XCloseDisplay(d);
}

}  // namespace
}  // namespace nivlet
