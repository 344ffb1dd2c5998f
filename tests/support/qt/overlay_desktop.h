#pragma once

#include <QColor>
#include <functional>
#include <string>
#include <vector>

#include "support/qt/qt_wait.h"

struct _XDisplay;

namespace nivlet::test {

// The one X desktop of this test program: Xvfb 3840 × 1080 as two RandR monitors side by
// side (A at x 0, B at x 1920), xcompmgr compositing it, the cursor theme Adwaita with the
// standard arrow on the root window, Xft.dpi |dpi| (192: Qt scales every screen by 2), and
// the Qt application on it through xcb. The first call sets it up; empty when it cannot
// start, or when it was set up with another dpi.
const std::string& overlayDisplay(int dpi = 96);

// The grey xcompmgr shows where no window is, and the root's own colour without it.
inline const QColor kBackground(0x80, 0x80, 0x80);
inline const QColor kBareRoot(0x30, 0x50, 0x80);

// A second X connection of the test's own.
_XDisplay* testConnection();

// The composited screen's colour at (x, y), as a screenshot of the root window shows it.
QColor rootPixel(int x, int y);

// Every colour in the rectangle, for counting.
std::vector<QColor> rootPixels(int x, int y, int width, int height);

// XTest, synced.
void movePointer(int x, int y);
void clickButton(unsigned button);

// Stops or starts the compositing manager; waits (bounded) until it has let go of or taken
// its selection.
bool stopCompositor();
bool startCompositor();

}  // namespace nivlet::test

#define NIVLET_NEED_OVERLAY_DISPLAY(dpi)             \
    if (::nivlet::test::overlayDisplay(dpi).empty()) \
    GTEST_SKIP() << "Xvfb or xcompmgr cannot start here"
