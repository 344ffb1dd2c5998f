// Where the big pointer cannot work it says so in one line and stays away.
#include "platform/qt_x11/desktop_big_pointer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "base/defaults.h"
#include "base/manual_queue.h"
#include "live/live.h"
#include "support/fakes.h"
#include "support/qt/qt_app.h"

namespace nivlet {
namespace {

// Runs DesktopBigPointer::create under three environments and expects each to yield null, exactly
// one explanatory line and no hook left on Live. Both Wayland rows still name an X display, so a
// set DISPLAY must not override the Wayland refusal.
TEST(DesktopBigPointer, StaysOffWhereItCannotDraw) {
    test::qtApp();
    const struct {
        const char* name;
        const char* sessionType;
        const char* waylandDisplay;
        const char* display;
        const char* line;
    } kCases[] = {
        {"Wayland session", "wayland", nullptr, ":0",
         "Big pointer: off in a Wayland session (it needs an X11 session).\n"},
        {"Wayland display", nullptr, "wayland-0", ":0",
         "Big pointer: off in a Wayland session (it needs an X11 session).\n"},
        {"no X display", "x11", nullptr, "/nonexistent:99",
         "Big pointer: off (no X display with the XFixes extension).\n"},
    };
    for (const auto& c : kCases) {
        // A null value removes the variable, since setenv needs a real string. Row two thus clears
        // the "wayland" session type left by row one, leaving WAYLAND_DISPLAY alone to cause the
        // refusal.
        auto put = [](const char* key, const char* value) {
            value ? setenv(key, value, 1) : unsetenv(key);
        };
        put("XDG_SESSION_TYPE", c.sessionType);
        put("WAYLAND_DISPLAY", c.waylandDisplay);
        put("DISPLAY", c.display);
        ManualQueue queue;
        MemoryDefaults defaults;
        FakeLivePlatform platform;
        auto live = Live::create(platform, defaults, queue);
        std::ostringstream out;
        EXPECT_EQ(DesktopBigPointer::create(*live, queue, out), nullptr) << c.name;
        EXPECT_EQ(out.str(), c.line) << c.name;
        // Live is new for each row, so a set onFind could only come from this round.
        EXPECT_FALSE(live->onFind) << c.name;
    }
}

}  // namespace
}  // namespace nivlet
