// The windows and the panel on a small laptop's desktop as a user has it: openbox, 1366 ×
// 768 at 125 %, with or without a compositing manager, with or without a top bar.
#include <gtest/gtest.h>

// Qt before Xlib: Xlib's macros break Qt's headers.
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <sstream>

#include "base/manual_queue.h"
#include "platform/qt/qt_live_platform.h"
#include "platform/qt_x11/x11_panel_surface.h"
#include "platform/qt_x11/x11_pointer_probe.h"
#include "platform/qt_x11/x11_tray_desktop.h"
#include "platform/x11/x11_panel.h"
#include "real_desktop.h"
#include "support/qt/qt_wait.h"
#include "ui/common/live_bridge.h"
#include "ui/menubar/popover_window.h"
#include "ui/notch/notch_controller.h"
#include "ui/notch/notch_panel_window.h"
#include "ui/notch/notch_view.h"
#include "ui/windows/guide_controller.h"
#include "ui_windows/window_fixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shapeconst.h>

namespace nivlet::test {
namespace {

// The box around the window's visible (bounding) shape, in its own pixels.
QRect shownBox(unsigned long window) {
    Display* d = desktopConnection();
    const XserverRegion region = XFixesCreateRegionFromWindow(d, window, WindowRegionBounding);
    int count = 0;
    XRectangle bounds{};
    XRectangle* rects = XFixesFetchRegionAndBounds(d, region, &count, &bounds);
    if (rects)
        XFree(rects);
    XFixesDestroyRegion(d, region);
    return QRect(bounds.x, bounds.y, bounds.width, bounds.height);
}

QColor rootPixel(int x, int y) {
    Display* d = desktopConnection();
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return {};
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return QColor(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF));
}

void movePointer(int x, int y) {
    Display* d = desktopConnection();
    XTestFakeMotionEvent(d, 0, x, y, CurrentTime);
    XSync(d, False);
}

TEST(SmallScreen, TheGuideKeepsItsTitleBarOnScreenAndScrollsWhatDoesNotFit) {
    NIVLET_NEED_REAL_DESKTOP();
    ASSERT_TRUE(stopCompositor());
    for (const int bar : {0, 40}) {
        SCOPED_TRACE(bar ? "under a 40-pixel top bar" : "no bar");
        std::unique_ptr<TopBar> topBar;
        if (bar) {
            topBar = std::make_unique<TopBar>(bar);
            ASSERT_TRUE(topBar->reserved());
        }
        QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_TRUE(waitUntil([&] { return screen->availableGeometry().top() == bar / 1.25; }))
            << screen->availableGeometry().top();
        LiveSetup setup({plainScreen(1)});
        FakePermissions permissions;
        GuideController::Deps env{setup.queue, permissions};
        env.downloadUrl = "https://nivlet.app/#download";
        env.openUrl = [](const std::string&, auto) {};
        env.computerName = [] { return std::optional<std::string>("Den"); };
        env.trayAvailable = [] { return true; };
        env.bluetoothToolInstalled = [] { return true; };
        auto guide = GuideController::create(setup.live, env);
        guide->show();
        QQuickWindow* window = guide->window();
        ASSERT_NE(window, nullptr);
        // The window manager frames it: the frame, title bar included, is inside the area
        // the bar leaves, and inside the screen (614.4 points high).
        ASSERT_TRUE(waitUntil(
            [&] { return window->isExposed() && window->frameGeometry().top() < window->y(); }));
        const QRect frame = window->frameGeometry();
        EXPECT_GE(frame.top(), screen->availableGeometry().top());
        EXPECT_LE(frame.bottom(), screen->geometry().bottom());
        // What does not fit scrolls.
        QQuickItem* scroller = findItem(window, "scroller");
        ASSERT_NE(scroller, nullptr);
        EXPECT_TRUE(scroller->property("interactive").toBool());
        EXPECT_GT(scroller->property("contentHeight").toDouble(), window->height());
        guide->close();
        setup.settle();
    }
}

// The notch panel as the stand-in for a missing tray, the whole thing as the application
// makes it: its view, its X11 surface, the real screens and a polling pointer probe.
struct PanelOnTheDesktop : ::testing::Test {
    void SetUp() override {
        NIVLET_NEED_REAL_DESKTOP();
        engine = std::make_unique<QQmlEngine>();  // after the application
        platform = std::make_unique<QtLivePlatform>(defaults, [] { return true; });
        live = Live::create(*platform, defaults, queue);
        bridge = std::make_unique<LiveBridge>(live);
        auto window = std::make_unique<QtPanelWindow>(
            [this](NotchMetrics m, QQuickItem* parent) {
                return makeNotchView(*engine, *bridge, m, NotchHome::panel, parent, false);
            },
            makeX11PanelSurface());
        panel = window.get();
        controller = std::make_unique<NotchController>(NotchController::Deps{
            live, *platform, queue, std::move(window), makePointerProbe(PointerWakes::none),
            QtLivePlatform::reservedTop});
    }
    void TearDown() override {
        controller.reset();
        bridge.reset();
        live.reset();
        engine.reset();
    }
    unsigned long panelWindow() const { return panel->window().winId(); }
    void tick() {
        queue.advance(NotchController::kHoverInterval);
        QCoreApplication::processEvents();
    }
    std::optional<Point> panelAt() { return windowOnDesktop(desktopConnection(), panelWindow()); }

    MemoryDefaults defaults;
    ManualQueue queue{0};
    std::unique_ptr<QtLivePlatform> platform;
    std::shared_ptr<Live> live;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<LiveBridge> bridge;
    QtPanelWindow* panel = nullptr;
    std::unique_ptr<NotchController> controller;
};

TEST_F(PanelOnTheDesktop, WithoutACompositorItTakesTheShapeItDrawsAndFollowsIt) {
    ASSERT_TRUE(stopCompositor());
    controller->setStandIn(true);
    ASSERT_TRUE(waitUntil([&] { return panel->window().isExposed(); }));
    movePointer(200, 600);
    tick();
    // Collapsed: the 68 × 24-point strip, top-centred in the 820-point window (85 × 30
    // pixels at 125 %; its ears, 6 points each side, curve in from its top edge), and
    // nothing else of the window is there.
    ASSERT_TRUE(waitUntil([&] { return shownBox(panelWindow()).width() < 100; }));
    const QRect strip = shownBox(panelWindow());
    EXPECT_GE(strip.width(), 85 - 15);
    EXPECT_LE(strip.width(), 85);
    EXPECT_NEAR(strip.height(), 30, 2);
    EXPECT_NEAR(strip.center().x(), 1025 / 2.0, 2);
    EXPECT_EQ(strip.top(), 0);
    const auto at = panelAt();
    ASSERT_TRUE(at);
    // Where the window is but draws nothing, the desktop shows, not black.
    ASSERT_TRUE(waitUntil([&] {
        return rootPixel(int(at->x) + 20, int(at->y) + 200).blue() > 0x60;
    })) << rootPixel(int(at->x) + 20, int(at->y) + 200).name().toStdString();

    // Hovered, the shape grows with the view to the expanded 600 × 236 points.
    movePointer(683, int(at->y) + 10);
    tick();
    ASSERT_TRUE(live->hovered.get());
    ASSERT_TRUE(waitUntil([&] { return shownBox(panelWindow()).width() > 700; }));
    EXPECT_GE(shownBox(panelWindow()).width(), 750 - 15);
    EXPECT_LE(shownBox(panelWindow()).width(), 750);
    EXPECT_NEAR(shownBox(panelWindow()).height(), 295, 3);

    // With a compositor, transparency does it: the whole window again.
    ASSERT_TRUE(startCompositor());
    movePointer(200, 600);
    tick();
    ASSERT_TRUE(waitUntil([&] { return shownBox(panelWindow()).width() == 1025; }));
    EXPECT_EQ(shownBox(panelWindow()).height(), 400);
    ASSERT_TRUE(stopCompositor());
}

TEST_F(PanelOnTheDesktop, UnderATopBarItHangsBelowTheBarWhereItCanBeReached) {
    ASSERT_TRUE(stopCompositor());
    TopBar bar(40);
    ASSERT_TRUE(bar.reserved());
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(waitUntil([&] { return screen->availableGeometry().top() == 32; }));
    controller->setStandIn(true);
    ASSERT_TRUE(waitUntil([&] {
        const auto at = panelAt();
        return panel->window().isExposed() && at && at->y == 40;
    }));
    // The strip right under the bar opens it.
    movePointer(683, 45);
    tick();
    EXPECT_TRUE(live->hovered.get());
    movePointer(683, 10);  // on the bar itself: not ours
    tick();
    tick();
    EXPECT_FALSE(live->hovered.get());
}

TEST(PopoverOnTheDesktop, RoundCornersAndAShadowWithACompositorAnEdgeWithout) {
    NIVLET_NEED_REAL_DESKTOP();
    MemoryDefaults defaults;
    ManualQueue queue{0};
    FakeLivePlatform platform;
    auto live = Live::create(platform, defaults, queue);
    LiveBridge bridge(live);
    QQmlEngine engine;
    auto desktop = makeX11TrayDesktop();
    ASSERT_TRUE(desktop);
    PopoverWindow popover([&](QQuickItem* parent) {
        return makeNotchView(engine, bridge, kPopoverMetrics, NotchHome::popover, parent, false);
    });
    // 160, 120, 600 × 248 points: 200, 150, 750 × 310 pixels at 125 %.
    const Rect box{160, 120, 600, 248};
    // Where no window is, xcompmgr shows grey.
    const QColor bare(0x80, 0x80, 0x80);
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositor" : "without one");
        ASSERT_TRUE(composited ? startCompositor() : stopCompositor());
        ASSERT_EQ(desktop->composited(), composited);
        popover.open(box, desktop->composited());
        ASSERT_TRUE(waitUntil([&] { return popover.isExposed(); }));
        const double m = composited ? PopoverWindow::kShadowMargin : 0;
        EXPECT_EQ(popover.geometry(),
                  QRect(int(160 - m), int(120 - m), int(600 + 2 * m), int(248 + 2 * m)));
        if (!composited) {
            // A light 1-point edge around the black box.
            EXPECT_TRUE(waitUntil([&] {
                return near(rootPixel(575, 150), QColor(0x4a, 0x4e, 0x5a));
            })) << rootPixel(575, 150).name().toStdString();
            EXPECT_TRUE(near(rootPixel(205, 250), Qt::black, 8));
        } else {
            // Once the compositor shows the box: its very corner is rounded off (the
            // desktop shows there, a little shaded), and under it the shadow darkens the
            // desktop without hiding it.
            ASSERT_TRUE(waitUntil([&] { return near(rootPixel(205, 250), Qt::black, 8); }))
                << rootPixel(205, 250).name().toStdString();
            EXPECT_GT(rootPixel(201, 151).blue(), 0x40) << rootPixel(201, 151).name().toStdString();
            const QColor below = rootPixel(575, 150 + 310 + 6);
            EXPECT_LT(below.blue(), bare.blue() - 16) << below.name().toStdString();
            EXPECT_GT(below.blue(), 0x40) << below.name().toStdString();
        }
        popover.dismiss();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(stopCompositor());
}

}  // namespace
}  // namespace nivlet::test
