#pragma once

#include <QColor>
#include <functional>
#include <string>

struct _XDisplay;

namespace nivlet::test {

// The one X desktop of this test program: Xvfb 3840 × 1080 as two RandR monitors side by
// side (A at x 0, B at x 1920), a solid background, xcompmgr compositing it, the Cursor theme
// Adwaita, and the Qt application on it through xcb. Empty when it cannot start.
const std::string& overlayDisplay();

// The grey xcompmgr shows where no window is.
inline const QColor kBackground(0x80, 0x80, 0x80);

// A second X connection of the test's own.
_XDisplay* testConnection();

// Processes Qt events until |done| holds, at most |seconds|.
bool waitUntil(const std::function<bool()>& done, double seconds = 5);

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

#define NIVLET_NEED_OVERLAY_DISPLAY()             \
    if (::nivlet::test::overlayDisplay().empty()) \
    GTEST_SKIP() << "Xvfb or xcompmgr cannot start here"
