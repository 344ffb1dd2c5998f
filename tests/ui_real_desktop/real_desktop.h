#pragma once

#include <string>

struct _XDisplay;

namespace nivlet::test {

// The desktop of a small laptop, once per test program: Xvfb 1366 × 768 with openbox
// managing it, Qt on it through xcb at 125 % (QT_SCALE_FACTOR 1.25: 1092.8 × 614.4
// points), a session bus of its own. No compositing manager unless a test starts one.
// Empty when any of it cannot start (the test then skips).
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
