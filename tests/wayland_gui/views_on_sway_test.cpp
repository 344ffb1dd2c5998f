// Nivlet's views on sway as a user meets them: a swaybar at the top (with its tray or
// without), the pointer driven through a virtual pointer as a mouse would, and what sway
// shows read from its tree, Xwayland's windows from X.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/geometry.h"
#include "base/manual_queue.h"
#include "platform/wayland/wlroots_sink.h"
#include "support/child_process.h"
#include "support/private_bus.h"
#include "support/sway_rig.h"
#include "support/wayland_session.h"

namespace nivlet {
namespace {

using Json = nlohmann::json;
using test::SwayBar;
using test::SwayOutput;
using test::SwayRig;
using test::WaylandSession;

const std::string kNivlet = std::string(NIVLET_BINARY_DIR) + "/nivlet";
constexpr std::uint16_t kMacComma = 43, kMacEscape = 53;
constexpr SwayOutput kOutput{0, 0, 1280, 800};
// The dashboard's size, in points (at scale 1, pixels).
constexpr double kDashboardWidth = 600, kDashboardHeight = 248;

Rect rectOf(const Json& r) {
    return {r.value("x", 0.0), r.value("y", 0.0), r.value("width", 0.0), r.value("height", 0.0)};
}

bool inside(const Rect& inner, const Rect& outer) {
    return inner.minX() >= outer.minX() && inner.minY() >= outer.minY() &&
           inner.maxX() <= outer.maxX() && inner.maxY() <= outer.maxY();
}

struct SwayWindow {
    std::string title;
    std::string shell;  // "xdg_shell", "xwayland"
    bool floating = false;
    Rect content;  // the client's own surface, on the desktop
    // sway draws its title bar and border: a window the user can move and close.
    bool framed = false;
};

void collect(const Json& node, bool floating, std::vector<SwayWindow>& found) {
    if (node.value("name", Json()).is_string() && node.value("name", "").rfind("Nivlet", 0) == 0 &&
        node.contains("shell")) {
        const Rect outer = rectOf(node["rect"]), window = rectOf(node["window_rect"]);
        found.push_back({node.value("name", ""),
                         node.value("shell", ""),
                         floating,
                         {outer.x + window.x, outer.y + window.y, window.width, window.height},
                         node.value("border", "") == "normal"});
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (!node.contains(children))
            continue;
        for (const auto& child : node[children])
            collect(child, floating || std::string(children) == "floating_nodes", found);
    }
}

// sway's windows whose title begins with "Nivlet".
std::vector<SwayWindow> swayWindows(const SwayRig& sway) {
    std::vector<SwayWindow> found;
    const auto tree = sway.swaymsg({"-t", "get_tree", "-r"});
    const auto parsed = tree ? Json::parse(*tree, nullptr, false) : Json();
    if (!parsed.is_discarded())
        collect(parsed, false, found);
    return found;
}

// What the bars leave of the output: its workspace's rectangle.
std::optional<Rect> workspaceArea(const SwayRig& sway) {
    const auto reply = sway.swaymsg({"-t", "get_workspaces", "-r"});
    const auto parsed = reply ? Json::parse(*reply, nullptr, false) : Json();
    if (!parsed.is_array())
        return std::nullopt;
    for (const auto& ws : parsed)
        if (ws.value("visible", false))
            return rectOf(ws["rect"]);
    return std::nullopt;
}

struct XWindow {
    bool unmanaged = false;  // override-redirect: sway shows it where it asks
    Rect frame;
};

// Xwayland's viewable top-level windows named "Nivlet".
std::vector<XWindow> xWindows(const std::string& display) {
    std::vector<XWindow> found;
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            char* name = nullptr;
            if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable ||
                !XFetchName(d, children[i], &name) || !name)
                continue;
            if (std::string(name) == "Nivlet")
                found.push_back({a.override_redirect != 0,
                                 {double(a.x), double(a.y), double(a.width), double(a.height)}});
            XFree(name);
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(d);
    return found;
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

bool endsWithStatusZero(ChildProcess& child) {
    child.signal(SIGTERM);
    const auto status = child.wait(30);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// A mouse and keyboard on the seat: clicks land where they are aimed (the layout's
// coordinates), keys go to the focused window.
class Seat {
  public:
    explicit Seat(const SwayRig& sway)
        : sink_(WlrootsSink::open(queue_, CommandKey::control, sway.socketPath().c_str())) {}
    bool ready() const { return sink_ != nullptr; }
    void click(Point at) {
        sink_->postMouse(EventType::mouseMoved, at, MouseButton::left, {}, 0);
        sink_->postMouse(EventType::leftMouseDown, at, MouseButton::left, {}, 0);
        sink_->postMouse(EventType::leftMouseUp, at, MouseButton::left, {}, 0);
        sink_->flush();
        queue_.runUntilIdle();
    }
    // A key by its Mac key code (the remotes' codes), with Command read as Ctrl.
    void press(std::uint16_t key, EventFlags flags = 0) {
        sink_->postKey(key, KeyDirection::down, flags, std::nullopt, std::nullopt);
        sink_->postKey(key, KeyDirection::up, flags, std::nullopt, std::nullopt);
        sink_->flush();
        queue_.runUntilIdle();
    }

  private:
    ManualQueue queue_;
    std::unique_ptr<WlrootsSink> sink_;
};

// Where swaybar shows the one tray icon: at the right end of the bar, vertically centred
// (no status line: nothing right of it).
Point trayIconOf(const Rect& area) {
    if (area.minY() == 0) {  // a bar at the bottom
        const double bar = kOutput.height - area.maxY();
        return {area.maxX() - bar / 2, area.maxY() + bar / 2};
    }
    const double bar = area.minY();
    return {area.maxX() - bar / 2, bar / 2};
}

// The popovers on Xwayland |display|: the unmanaged "Nivlet" windows, by their frames.
std::vector<Rect> popoversOn(const std::string& display) {
    std::vector<Rect> found;
    for (const XWindow& w : xWindows(display))
        if (w.unmanaged)
            found.push_back(w.frame);
    return found;
}

// swaybar paints its icons once it has drawn them: clicks |icon| until one popover shows,
// at most |attempts| times.
bool clickUntilAPopover(Seat& seat, ChildProcess& nivlet, Point icon, const std::string& display,
                        int attempts) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        seat.click(icon);
        if (until(
                nivlet, [&] { return popoversOn(display).size() == 1; }, 1))
            return true;
    }
    return false;
}

// The registered StatusNotifierItems, as swaybar's own watcher lists them.
std::string registeredItems(const std::string& bus) {
    auto reply = ChildProcess::start(
        {"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
         "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
         "string:org.kde.StatusNotifierWatcher", "string:RegisteredStatusNotifierItems"},
        {{"DBUS_SESSION_BUS_ADDRESS", bus}});
    if (!reply || !reply->wait(5))
        return {};
    return reply->out();
}

struct Desktop {
    Desktop(bool xwayland, bool tray, bool top = true)
        : bus(PrivateBus::Policy::anyUser, PrivateBus::Role::session),
          sway(SwayRig::start({kOutput}, 10, &why, xwayland, SwayBar{bus.address(), tray, top})) {
        // swaybar takes its room a little after sway serves clients.
        for (int i = 0; sway && i < 100 && !ready(); ++i) {
            area = workspaceArea(*sway);
            if (!ready())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // The bar has taken its room: the work area is less than the output.
    bool ready() const { return sway && area && area->height < kOutput.height; }
    std::unique_ptr<ChildProcess> startNivlet() const {
        return ChildProcess::start({kNivlet}, session.env(*sway, bus.address()));
    }

    PrivateBus bus;
    std::string why;
    std::unique_ptr<SwayRig> sway;
    std::optional<Rect> area;
    WaylandSession session;
};

// The dashboard inside the popover's window (its shadow's room around it, where one is).
Rect dashboardIn(const Rect& window) {
    const double mx = (window.width - kDashboardWidth) / 2;
    const double my = (window.height - kDashboardHeight) / 2;
    return {window.x + mx, window.y + my, kDashboardWidth, kDashboardHeight};
}

TEST(ViewsOnSwayThroughXwayland, APopoverOpensAtItsTrayIconBelowTheBarAndItsIconOrEscapeClosesIt) {
    Desktop desktop(true, true);
    ASSERT_TRUE(desktop.ready()) << desktop.why;
    desktop.session.guideSeen();
    auto nivlet = desktop.startNivlet();
    ASSERT_TRUE(nivlet);
    ASSERT_TRUE(
        until(*nivlet,
              [&] {
                  return registeredItems(desktop.bus.address()).find("/StatusNotifierItem") !=
                         std::string::npos;
              }))
        << nivlet->out() << nivlet->err();
    Seat seat(*desktop.sway);
    ASSERT_TRUE(seat.ready());
    const std::string& x = desktop.sway->xDisplay();
    auto popovers = [&] { return popoversOn(x); };

    const Point icon = trayIconOf(*desktop.area);
    ASSERT_TRUE(clickUntilAPopover(seat, *nivlet, icon, x, 20)) << nivlet->out() << nivlet->err();
    // Xwayland's pointer is not where the click was: the host's word places it, under the
    // icon at the screen's right, clear of the bar and the edges.
    const Rect box = dashboardIn(popovers().front());
    EXPECT_TRUE(inside(box, *desktop.area)) << box.x << "," << box.y;
    EXPECT_GE(box.minY(), desktop.area->minY());
    EXPECT_LE(box.minY(), desktop.area->minY() + 16);
    EXPECT_NEAR(box.maxX(), desktop.area->maxX() - 8, 1);
    EXPECT_TRUE(swayWindows(*desktop.sway).empty()) << "the popover is not a managed window";

    // The icon again closes it, as on every tray; so does Escape.
    seat.click(icon);
    EXPECT_TRUE(until(
        *nivlet, [&] { return popovers().empty(); }, 5));
    seat.click(icon);
    ASSERT_TRUE(until(
        *nivlet, [&] { return popovers().size() == 1; }, 5));
    // It has the keyboard once sway has handed it over, a moment after it shows.
    bool escaped = false;
    for (int press = 0; press < 10 && !escaped; ++press) {
        seat.press(kMacEscape);
        escaped = until(
            *nivlet, [&] { return popovers().empty(); }, 0.5);
    }
    EXPECT_TRUE(escaped) << "Escape";
    EXPECT_TRUE(endsWithStatusZero(*nivlet)) << nivlet->err();
}

// A bar at the bottom: the popover opens above its icon, clear of the bar.
TEST(ViewsOnSwayThroughXwayland, APopoverOverABottomBarOpensAboveItsIcon) {
    Desktop desktop(true, true, false);
    ASSERT_TRUE(desktop.ready()) << desktop.why;
    desktop.session.guideSeen();
    auto nivlet = desktop.startNivlet();
    ASSERT_TRUE(nivlet);
    Seat seat(*desktop.sway);
    ASSERT_TRUE(seat.ready());
    const std::string& x = desktop.sway->xDisplay();
    auto popovers = [&] { return popoversOn(x); };
    const Point icon = trayIconOf(*desktop.area);
    ASSERT_TRUE(clickUntilAPopover(seat, *nivlet, icon, x, 40)) << nivlet->out() << nivlet->err();
    const Rect box = dashboardIn(popovers().front());
    EXPECT_TRUE(inside(box, *desktop.area)) << box.x << "," << box.y;
    EXPECT_LE(box.maxY(), desktop.area->maxY());
    EXPECT_GE(box.maxY(), desktop.area->maxY() - 16);
    EXPECT_NEAR(box.maxX(), desktop.area->maxX() - 8, 1);
    EXPECT_TRUE(endsWithStatusZero(*nivlet)) << nivlet->err();
}

TEST(ViewsOnSwayThroughXwayland, WithoutATrayThePanelHangsUnmanagedBelowTheBarAndTheGuideFloats) {
    Desktop desktop(true, false);
    ASSERT_TRUE(desktop.ready()) << desktop.why;
    // The first launch: the guide opens too.
    auto nivlet = desktop.startNivlet();
    ASSERT_TRUE(nivlet);
    const std::string& x = desktop.sway->xDisplay();
    auto panel = [&]() -> std::optional<Rect> {
        for (const XWindow& w : xWindows(x))
            if (w.unmanaged)
                return w.frame;
        return std::nullopt;
    };
    ASSERT_TRUE(until(*nivlet, [&] { return panel() && swayWindows(*desktop.sway).size() == 1; }))
        << nivlet->out() << nivlet->err();
    // Top centre, right under the bar: its strip can be seen and reached.
    const Rect frame = *panel();
    EXPECT_EQ(frame.minY(), desktop.area->minY());
    EXPECT_NEAR(frame.midX(), desktop.area->midX(), 1);
    EXPECT_TRUE(inside(frame, *desktop.area));
    // The one managed window is the guide: floating at its own size, on the screen.
    const SwayWindow guide = swayWindows(*desktop.sway).front();
    EXPECT_EQ(guide.shell, "xwayland");
    EXPECT_TRUE(guide.floating);
    EXPECT_TRUE(inside(guide.content, *desktop.area));
    EXPECT_LT(guide.content.width, desktop.area->width);

    // Ctrl+, in the guide opens the settings: floating too, on the screen.
    Seat keyboard(*desktop.sway);
    ASSERT_TRUE(keyboard.ready());
    keyboard.press(kMacComma, flag::command);
    ASSERT_TRUE(until(
        *nivlet, [&] { return swayWindows(*desktop.sway).size() == 2; }, 10))
        << nivlet->out() << nivlet->err();
    for (const SwayWindow& w : swayWindows(*desktop.sway)) {
        SCOPED_TRACE(w.title);
        EXPECT_TRUE(w.floating);
        EXPECT_TRUE(inside(w.content, *desktop.area));
    }
    EXPECT_TRUE(endsWithStatusZero(*nivlet)) << nivlet->err();
}

TEST(ViewsOnSwayNatively, TheDashboardIsAFloatingWindowThatTheTrayIconOpensAndCloses) {
    Desktop desktop(false, true);
    ASSERT_TRUE(desktop.ready()) << desktop.why;
    desktop.session.guideSeen();
    auto nivlet = desktop.startNivlet();
    ASSERT_TRUE(nivlet);
    ASSERT_TRUE(
        until(*nivlet,
              [&] {
                  return registeredItems(desktop.bus.address()).find("/StatusNotifierItem") !=
                         std::string::npos;
              }))
        << nivlet->out() << nivlet->err();
    Seat seat(*desktop.sway);
    ASSERT_TRUE(seat.ready());
    const Point icon = trayIconOf(*desktop.area);
    bool opened = false;
    for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
        seat.click(icon);
        // Framed once sway has agreed to draw its decoration.
        opened = until(
            *nivlet,
            [&] {
                const auto windows = swayWindows(*desktop.sway);
                return windows.size() == 1 && windows.front().framed;
            },
            1);
    }
    ASSERT_TRUE(opened) << nivlet->out() << nivlet->err();
    // A window of the compositor's own, titled: floating, the dashboard's size, on the
    // screen.
    const SwayWindow dashboard = swayWindows(*desktop.sway).front();
    EXPECT_EQ(dashboard.shell, "xdg_shell");
    EXPECT_TRUE(dashboard.floating);
    EXPECT_TRUE(dashboard.framed);
    EXPECT_EQ(dashboard.content.width, kDashboardWidth);
    EXPECT_EQ(dashboard.content.height, kDashboardHeight);
    EXPECT_TRUE(inside(dashboard.content, *desktop.area));

    // The icon again closes it; Escape does too, as the guide says.
    seat.click(icon);
    EXPECT_TRUE(until(
        *nivlet, [&] { return swayWindows(*desktop.sway).empty(); }, 5));
    seat.click(icon);
    ASSERT_TRUE(until(
        *nivlet, [&] { return swayWindows(*desktop.sway).size() == 1; }, 5));
    seat.press(kMacEscape);
    EXPECT_TRUE(until(
        *nivlet, [&] { return swayWindows(*desktop.sway).empty(); }, 5));
    EXPECT_TRUE(endsWithStatusZero(*nivlet)) << nivlet->err();
}

}  // namespace
}  // namespace nivlet
