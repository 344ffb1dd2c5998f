// The big pointer on a composited X desktop with two monitors: what the screen shows for
// each style, where the pointer goes, that clicks reach the window below, and what the X
// server counts of the cursor's hiding.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <sstream>

#include "base/defaults.h"
#include "base/manual_queue.h"
#include "live/live.h"
#include "platform/qt_x11/desktop_big_pointer.h"
#include "platform/x11/x11_cursor.h"
#include "support/fakes.h"
#include "support/qt/colour_checks.h"
#include "support/qt/overlay_desktop.h"
#include "support/xvfb.h"

// Xlib last: its macros trip over Qt's and gtest's names.
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "support/x_cursor_hides.h"

namespace nivlet::test {
namespace {

using Style = PointerLook::Style;

PointerLook lookOf(Style style, double size = 4, std::string color = "FF0000") {
    PointerLook look;
    look.on = true;
    look.style = style;
    look.size = size;
    look.color = std::move(color);
    return look;
}

QColor dimmed(QColor c) {
    return QColor(int(c.red() * 0.55), int(c.green() * 0.55), int(c.blue() * 0.55));
}

class BigPointerDesktop : public ::testing::Test {
  protected:
    void SetUp() override {
        NIVLET_NEED_OVERLAY_DISPLAY(96);
        ASSERT_TRUE(startCompositor());
        live = Live::create(platform, defaults, queue);
        made = DesktopBigPointer::create(*live, queue, out);
        ASSERT_TRUE(made) << out.str();
        live->phase.set(Live::Phase::live);
        queue.runUntilIdle();
    }
    void setLook(PointerLook look) {
        live->look.set(std::move(look));
        queue.runUntilIdle();
    }
    // Brings the pointer to full opacity on the virtual clock.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            queue.advance(0.1);
            made->controller().frame();
        }
    }
    // Waits until the screen shows |want| at (x, y).
    ::testing::AssertionResult shows(int x, int y, QColor want, int tolerance = 12) {
        QColor got;
        if (waitUntil([&] {
                got = rootPixel(x, y);
                return near(got, want, tolerance);
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "at (" << x << ", " << y << ") the screen shows "
                                             << describe(got) << ", not " << describe(want);
    }

    ManualQueue queue;
    MemoryDefaults defaults;
    FakeLivePlatform platform;
    std::shared_ptr<Live> live;
    std::ostringstream out;
    std::unique_ptr<DesktopBigPointer> made;
};

TEST_F(BigPointerDesktop, QtSeesBothMonitors) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    EXPECT_EQ(QGuiApplication::screens()[0]->geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(QGuiApplication::screens()[1]->geometry(), QRect(1920, 0, 1920, 1080));
}

TEST_F(BigPointerDesktop, TheArrowFollowsTheCursorAcrossScreensAndHidesTheSystemCursor) {
    movePointer(500, 400);
    setLook(lookOf(Style::arrow, 4, "FF0000"));
    ASSERT_TRUE(made->controller().running());
    EXPECT_EQ(made->controller().overlays(), 2u);
    settle();
    // Size 4: the arrow's body 12 right of and 40 below the tip; white outline on red.
    EXPECT_TRUE(shows(500 + 12, 400 + 40, QColor(255, 0, 0)));
    EXPECT_TRUE(shows(500, 400 + 40, QColor(255, 255, 255), 60));
    EXPECT_TRUE(shows(500 - 20, 400 + 40, kBackground));
    EXPECT_GE(serverHides(made->cursor().display()), 1);

    // XTest moves the cursor onto screen B: the arrow goes with it.
    movePointer(2600, 300);
    settle();
    EXPECT_TRUE(shows(2600 + 12, 300 + 40, QColor(255, 0, 0)));
    EXPECT_TRUE(shows(500 + 12, 400 + 40, kBackground));

    // A look that is off stops the overlay and gives the cursor back.
    PointerLook off = lookOf(Style::arrow);
    off.on = false;
    setLook(off);
    EXPECT_FALSE(made->controller().running());
    EXPECT_TRUE(shows(2600 + 12, 300 + 40, kBackground));
    EXPECT_EQ(serverHides(made->cursor().display()), 0);
}

TEST_F(BigPointerDesktop, SpotDimsTheOtherScreenFullyAndThisOneAroundAHole) {
    movePointer(800, 500);
    setLook(lookOf(Style::spot, 4, "FFFFFF"));
    settle();
    EXPECT_TRUE(shows(800, 500, kBackground));  // the hole, radius 108
    EXPECT_TRUE(shows(800 + 100, 500, kBackground));
    EXPECT_TRUE(shows(800 + 120, 500, dimmed(kBackground)));  // just outside it
    EXPECT_TRUE(shows(50, 50, dimmed(kBackground)));
    EXPECT_TRUE(shows(1920 + 800, 500, dimmed(kBackground)));  // B: no hole
    EXPECT_TRUE(shows(3800, 1000, dimmed(kBackground)));
    EXPECT_EQ(serverHides(made->cursor().display()), 0);  // the system cursor stays
}

TEST_F(BigPointerDesktop, FindPlaysTheRingsAtTheirRadiusWithTheLookOff) {
    movePointer(1000, 500);
    PointerLook off = lookOf(Style::arrow, 4, "FFFFFF");
    off.on = false;
    setLook(off);
    ASSERT_FALSE(made->controller().running());
    live->onFind();
    ASSERT_TRUE(made->controller().running());
    queue.advance(0.7);  // half-way: ring 0 at 171.9 (opacity 0.29), ring 1 at 102.5 (0.59)
    made->controller().frame();
    auto mix = [](double k) {
        const int grey = int(0x80 + (255 - 0x80) * k);
        return QColor(grey, grey, grey);
    };
    EXPECT_TRUE(shows(1000 + 172, 500, mix(0.286), 25));
    EXPECT_TRUE(shows(1000, 500 - 102, mix(0.592), 25));
    EXPECT_TRUE(shows(1000 + 140, 500, kBackground));
    EXPECT_TRUE(shows(1000, 500, kBackground));  // no pointer
    queue.advance(0.8);
    made->controller().frame();
    EXPECT_FALSE(made->controller().running());
    EXPECT_TRUE(shows(1000 + 172, 500, kBackground));
}

// A plain X window of the test's own, below the overlay.
struct LowerWindow {
    explicit LowerWindow(Display* d, int x, int y) : dpy(d) {
        XSetWindowAttributes a{};
        a.background_pixel = 0x00C000;
        a.event_mask = ButtonPressMask;
        window = XCreateWindow(d, DefaultRootWindow(d), x, y, 300, 300, 0, CopyFromParent,
                               InputOutput, nullptr, CWBackPixel | CWEventMask, &a);
        XMapWindow(d, window);
        XSync(d, False);
    }
    ~LowerWindow() {
        XDestroyWindow(dpy, window);
        XSync(dpy, False);
    }
    Display* dpy;
    Window window = 0;
};

TEST_F(BigPointerDesktop, ClicksPassThroughTheOverlayToTheWindowBelow) {
    LowerWindow below(testConnection(), 1200, 200);
    ASSERT_TRUE(shows(1250, 250, QColor(0, 0xC0, 0)));
    movePointer(1300, 300);
    setLook(lookOf(Style::dot, 4, "FF0000"));
    settle();
    // The overlay is on top: the dot covers the window...
    EXPECT_TRUE(shows(1300, 300, QColor(255, 0, 0)));
    // ...and the click lands in the window.
    clickButton(1);
    XEvent event;
    const bool pressed = waitUntil(
        [&] { return XCheckWindowEvent(testConnection(), below.window, ButtonPressMask, &event); });
    EXPECT_TRUE(pressed);
    EXPECT_GE(serverHides(made->cursor().display()), 1);  // dot hides the cursor
    setLook(lookOf(Style::halo, 4, "FF0000"));
    settle();
    EXPECT_EQ(serverHides(made->cursor().display()), 0);  // halo keeps it
}

TEST_F(BigPointerDesktop, APointingHandDrawsTheThemesHandArtwork) {
    Display* d = testConnection();
    LowerWindow below(d, 100, 100);
    XDefineCursor(d, below.window, XcursorLibraryLoadCursor(d, "hand2"));
    XSync(d, False);
    movePointer(250, 200);
    setLook(lookOf(Style::arrow, 4, "FF0000"));
    settle();
    auto count = [](const std::vector<QColor>& pixels, auto test) {
        return std::count_if(pixels.begin(), pixels.end(), test);
    };
    // The hand, 96 points tall at size 4, is white with a dark outline: no red arrow.
    bool drawn = waitUntil([&] {
        const auto pixels = rootPixels(250 - 60, 200 - 10, 120, 110);
        const auto white = count(pixels, [](QColor c) { return near(c, Qt::white, 20); });
        const auto red = count(pixels, [](QColor c) { return near(c, QColor(255, 0, 0), 40); });
        return white > 500 && red == 0;
    });
    EXPECT_TRUE(drawn);
}

TEST_F(BigPointerDesktop, TheSettingsLearnWhyItCannotShowAsTheCompositorComesAndGoes) {
    ASSERT_TRUE(made);
    EXPECT_EQ(overlayRefusal(made.get()), std::nullopt);
    ASSERT_TRUE(stopCompositor());
    EXPECT_EQ(overlayRefusal(made.get()), OverlayRefusal::noCompositor);
    ASSERT_TRUE(startCompositor());
    EXPECT_EQ(overlayRefusal(made.get()), std::nullopt);
    EXPECT_EQ(overlayRefusal(nullptr), OverlayRefusal::noXDisplay);
}

TEST_F(BigPointerDesktop, WithoutACompositorItSaysSoOnceAndKeepsTheSystemCursor) {
    made.reset();
    ASSERT_TRUE(stopCompositor());
    std::ostringstream said;
    auto plain = DesktopBigPointer::create(*live, queue, said);
    ASSERT_TRUE(plain);
    queue.runUntilIdle();
    setLook(lookOf(Style::arrow));
    setLook(lookOf(Style::dot));
    EXPECT_FALSE(plain->controller().running());
    EXPECT_EQ(serverHides(plain->cursor().display()), 0);
    EXPECT_EQ(said.str(),
              "Big pointer: off, no compositing manager is running (the overlay needs one for "
              "transparency).\n");
    // Nothing black over the desktop: no overlay window at all.
    EXPECT_TRUE(shows(500, 500, kBareRoot));
    EXPECT_EQ(plain->controller().overlays(), 0u);
    plain.reset();
    ASSERT_TRUE(startCompositor());
}

}  // namespace
}  // namespace nivlet::test

namespace nivlet::test {
namespace {

TEST_F(BigPointerDesktop, AMonitorRemovedAndAddedBackRebuildsThePanels) {
    setLook(lookOf(Style::spot, 4, "FFFFFF"));
    ASSERT_EQ(made->controller().overlays(), 2u);
    const std::string d = overlayDisplay(96);
    ASSERT_EQ(runWithDisplay(d, {"xrandr", "--delmonitor", "B"}), 0);
    const bool one = waitUntil([&] {
        queue.runUntilIdle();
        return made->controller().overlays() == 1;
    });
    ASSERT_EQ(
        runWithDisplay(d, {"xrandr", "--setmonitor", "B", "1920/508x1080/286+1920+0", "none"}), 0);
    const bool two = waitUntil([&] {
        queue.runUntilIdle();
        return made->controller().overlays() == 2;
    });
    EXPECT_TRUE(one);
    EXPECT_TRUE(two);
    EXPECT_TRUE(made->controller().running());
}

}  // namespace
}  // namespace nivlet::test
