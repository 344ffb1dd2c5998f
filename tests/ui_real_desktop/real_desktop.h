#pragma once

#include <string>

struct _XDisplay;

namespace nivlet::test {

// The screen the desktop has: its pixels and Qt's scale on it (QT_SCALE_FACTOR).
struct DesktopScreen {
    int width = 1366;
    int height = 768;
    double scale = 1.25;
    double points(double pixels) const { return pixels / scale; }
    double pixels(double points) const { return points * scale; }
};

// NIVLET_TEST_DESKTOP ("2732x1536@2": the pixels, then the scale) when it is set and
// well formed, else a small laptop's 1366 × 768 at 125 % (1092.8 × 614.4 points).
const DesktopScreen& desktopScreen();

// The desktop, once per test program: Xvfb of desktopScreen()'s size with openbox
// managing it, Qt on it through xcb at its scale, a session bus of its own. No
// compositing manager unless a test starts one. Empty when any of it cannot start (the
// test then skips).
const std::string& realDesktop();

// A second X connection of the test's own.
_XDisplay* desktopConnection();

// xcompmgr, started or stopped; each waits (bounded) until the selection says so.
bool startCompositor();
bool stopCompositor();

// A dock of the test's own across the top of the screen that reserves |height| pixels
// (_NET_WM_STRUT_PARTIAL), as a top bar without a tray does; gone with the object. Waits
// (bounded) until the window manager has taken it into the work area.
class TopBar {
  public:
    explicit TopBar(int height);
    ~TopBar();
    TopBar(const TopBar&) = delete;
    TopBar& operator=(const TopBar&) = delete;
    bool reserved() const { return reserved_; }

  private:
    unsigned long window_ = 0;
    bool reserved_ = false;
};

// The work area's top, in pixels, as the window manager publishes it; -1 without one.
int workAreaTop();

}  // namespace nivlet::test

#define NIVLET_NEED_REAL_DESKTOP()             \
    if (::nivlet::test::realDesktop().empty()) \
    GTEST_SKIP() << "Xvfb or openbox cannot start here"
