// The big pointer on a desktop Qt scales by 2 (Xft.dpi 192): the X cursor's pixels and Qt's
// points must still meet at the same spot on each screen.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <sstream>

#include "base/defaults.h"
#include "base/manual_queue.h"
#include "live/live.h"
#include "platform/qt_x11/desktop_big_pointer.h"
#include "support/fakes.h"
#include "support/qt/colour_checks.h"
#include "support/qt/overlay_desktop.h"

namespace nivlet::test {
namespace {

::testing::AssertionResult shows(int x, int y, QColor want) {
    QColor got;
    if (waitUntil([&] {
            got = rootPixel(x, y);
            return near(got, want);
        }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "at (" << x << ", " << y << ") the screen shows " << got.name().toStdString()
           << ", not " << want.name().toStdString();
}

TEST(BigPointerScaled, TheArrowLandsOnTheCursorAtTwiceTheSize) {
    NIVLET_NEED_OVERLAY_DISPLAY(192);
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    ASSERT_EQ(QGuiApplication::screens()[0]->devicePixelRatio(), 2);
    ManualQueue queue;
    MemoryDefaults defaults;
    FakeLivePlatform platform;
    auto live = Live::create(platform, defaults, queue);
    std::ostringstream out;
    auto made = DesktopBigPointer::create(*live, queue, out);
    ASSERT_TRUE(made) << out.str();
    PointerLook look;
    look.on = true;
    look.color = "FF0000";  // arrow, size 4
    live->phase.set(Live::Phase::live);
    live->look.set(look);
    queue.runUntilIdle();

    const struct {
        int x, y;  // the cursor, in screen pixels
    } kPlaces[] = {{1000, 400}, {2600, 300}};
    for (const auto& at : kPlaces) {
        movePointer(at.x, at.y);
        for (int i = 0; i < 3; ++i) {
            queue.advance(0.1);
            made->controller().frame();
        }
        // The body 12 × 40 points from the tip: 24 × 80 pixels.
        EXPECT_TRUE(shows(at.x + 24, at.y + 80, QColor(255, 0, 0))) << at.x;
        EXPECT_TRUE(shows(at.x - 30, at.y + 80, kBackground)) << at.x;
    }
}

}  // namespace
}  // namespace nivlet::test
