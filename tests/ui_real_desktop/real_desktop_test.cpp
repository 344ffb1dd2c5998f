// The windows and the panel on a desktop as a user has it: openbox on the screen of
// desktopScreen() (a small laptop's 1366 × 768 at 125 %, or a dense screen at 2x when the
// test program is run again for it), with or without a compositing manager, with or
// without a top bar.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Qt before Xlib: Xlib's macros break Qt's headers.
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

#include "base/manual_queue.h"
#include "platform/qt/qt_live_platform.h"
#include "platform/qt_x11/x11_panel_surface.h"
#include "platform/qt_x11/x11_pointer_probe.h"
#include "platform/qt_x11/x11_tray_desktop.h"
#include "platform/x11/x11_panel.h"
#include "real_desktop.h"
#include "shots/text_fit.h"
#include "support/qt/qt_wait.h"
#include "ui/common/live_bridge.h"
#include "ui/menubar/popover_placement.h"
#include "ui/menubar/popover_window.h"
#include "ui/notch/notch_controller.h"
#include "ui/notch/notch_panel_window.h"
#include "ui/notch/notch_view.h"
#include "ui/windows/guide_controller.h"
#include "ui/windows/settings_controller.h"
#include "ui_windows/window_fixture.h"
#include "update/fake_update_platform.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shapeconst.h>
// Xlib's Status macro would rename LoginItem::Status below.
#undef Status

namespace nivlet::test {
namespace {

// The X server, the window manager and the compositor are real processes on a machine
// that may be busy: what they do may take this long to show.
constexpr double kPatience = 20;

bool eventually(const std::function<bool()>& done) {
    return waitUntil(done, kPatience);
}

// The rectangles of the window's visible (bounding) shape, in its own pixels.
std::vector<QRect> shownRects(unsigned long window) {
    Display* d = desktopConnection();
    const XserverRegion region = XFixesCreateRegionFromWindow(d, window, WindowRegionBounding);
    int count = 0;
    XRectangle* rects = XFixesFetchRegion(d, region, &count);
    std::vector<QRect> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    if (rects)
        XFree(rects);
    XFixesDestroyRegion(d, region);
    return out;
}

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

// What the server says of the window: unmapped, unviewable (a parent is unmapped), viewable.
const char* mapState(unsigned long window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(desktopConnection(), window, &attributes))
        return "gone";
    return attributes.map_state == IsViewable     ? "viewable"
           : attributes.map_state == IsUnviewable ? "unviewable"
                                                  : "unmapped";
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
        ASSERT_TRUE(eventually([&] {
            return std::abs(screen->availableGeometry().top() - desktopScreen().points(bar)) < 1;
        })) << screen->availableGeometry().top();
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
        // the bar leaves, and inside the screen.
        ASSERT_TRUE(eventually(
            [&] { return window->isExposed() && window->frameGeometry().top() < window->y(); }));
        const QRect frame = window->frameGeometry();
        EXPECT_GE(frame.top(), screen->availableGeometry().top());
        EXPECT_LE(frame.bottom(), screen->geometry().bottom());
        // What does not fit scrolls (on a screen that leaves too little room).
        QQuickItem* scroller = findItem(window, "scroller");
        ASSERT_NE(scroller, nullptr);
        const double full = window->property("fullHeight").toDouble();
        if (full > window->height()) {
            EXPECT_TRUE(scroller->property("interactive").toBool());
            EXPECT_GT(scroller->property("contentHeight").toDouble(), window->height());
        } else {
            // Whole, not scrolling: only where all of it and its frame have room.
            EXPECT_LE(full + (frame.height() - window->height()),
                      screen->availableGeometry().height());
        }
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
    const DesktopScreen& d = desktopScreen();
    ASSERT_TRUE(stopCompositor());
    controller->setStandIn(true);
    ASSERT_TRUE(eventually([&] { return panel->window().isExposed(); }))
        << "visible to Qt: " << panel->window().isVisible()
        << ", on the server: " << mapState(panelWindow());
    movePointer(200, d.height - 100);
    tick();
    // Collapsed: the 68 × 24-point strip, top-centred in the 820-point window (its ears, 6
    // points each side, curve in from its top edge), and nothing else of the window is there.
    ASSERT_TRUE(eventually([&] { return shownBox(panelWindow()).width() < d.pixels(80); }));
    const QRect strip = shownBox(panelWindow());
    EXPECT_GE(strip.width(), d.pixels(68 - 12));
    EXPECT_LE(strip.width(), std::ceil(d.pixels(68)));
    EXPECT_NEAR(strip.height(), d.pixels(24), 2);
    EXPECT_NEAR(strip.center().x(), d.pixels(kPanelWidth) / 2, 2);
    EXPECT_EQ(strip.top(), 0);
    const auto at = panelAt();
    ASSERT_TRUE(at);
    // Where the window is but draws nothing, the desktop shows, not black.
    ASSERT_TRUE(eventually([&] {
        return rootPixel(int(at->x) + 20, int(at->y) + int(d.pixels(160))).blue() > 0x60;
    })) << rootPixel(int(at->x) + 20, int(at->y) + int(d.pixels(160))).name().toStdString();

    // Hovered, the shape grows with the view to the expanded 600 × 236 points, cut in
    // device pixels.
    movePointer(d.width / 2, int(at->y) + 10);
    tick();
    ASSERT_TRUE(live->hovered.get());
    ASSERT_TRUE(eventually([&] { return shownBox(panelWindow()).width() > d.pixels(560); }));
    EXPECT_GE(shownBox(panelWindow()).width(), d.pixels(600 - 12));
    EXPECT_LE(shownBox(panelWindow()).width(), std::ceil(d.pixels(600)));
    EXPECT_NEAR(shownBox(panelWindow()).height(), d.pixels(236), 3);
    // At a whole ratio above 1, a curve cut in whole points would step only at multiples
    // of the ratio; cut in device pixels, some step falls between.
    if (const int k = int(d.scale); k == d.scale && k > 1) {
        const auto rects = shownRects(panelWindow());
        EXPECT_TRUE(std::any_of(rects.begin(), rects.end(),
                                [k](const QRect& r) {
                                    return r.y() % k != 0 || r.height() % k != 0 || r.x() % k != 0;
                                }))
            << rects.size() << " rectangles, all on whole points";
    }

    // With a compositor, transparency does it: the whole window again.
    ASSERT_TRUE(startCompositor());
    movePointer(200, d.height - 100);
    tick();
    ASSERT_TRUE(eventually([&] {
        return shownBox(panelWindow()).width() == std::lround(d.pixels(kPanelWidth));
    })) << shownBox(panelWindow()).width();
    EXPECT_EQ(shownBox(panelWindow()).height(), std::lround(d.pixels(kPanelHeight)));
    ASSERT_TRUE(stopCompositor());
}

TEST_F(PanelOnTheDesktop, UnderATopBarItHangsBelowTheBarWhereItCanBeReached) {
    ASSERT_TRUE(stopCompositor());
    TopBar bar(40);
    ASSERT_TRUE(bar.reserved());
    QScreen* screen = QGuiApplication::primaryScreen();
    const DesktopScreen& d = desktopScreen();
    ASSERT_TRUE(
        eventually([&] { return std::abs(screen->availableGeometry().top() - d.points(40)) < 1; }));
    controller->setStandIn(true);
    ASSERT_TRUE(eventually([&] {
        const auto at = panelAt();
        return panel->window().isExposed() && at && std::abs(at->y - 40) <= 1;
    }));
    // The strip right under the bar opens it.
    movePointer(d.width / 2, 45);
    tick();
    EXPECT_TRUE(live->hovered.get());
    movePointer(d.width / 2, 10);  // on the bar itself: not ours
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
    const DesktopScreen& d = desktopScreen();
    const Rect box{160, 120, 600, 248};  // points
    const auto px = [&](double points) { return int(d.pixels(points)); };
    // Where no window is, xcompmgr shows grey.
    const QColor bare(0x80, 0x80, 0x80);
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositor" : "without one");
        ASSERT_TRUE(composited ? startCompositor() : stopCompositor());
        ASSERT_EQ(desktop->composited(), composited);
        popover.open(box, desktop->composited());
        ASSERT_TRUE(eventually([&] { return popover.isExposed(); }));
        const double m = composited ? PopoverWindow::kShadowMargin : 0;
        EXPECT_EQ(popover.geometry(),
                  QRect(int(160 - m), int(120 - m), int(600 + 2 * m), int(248 + 2 * m)));
        if (!composited) {
            // A light 1-point edge around the black box.
            EXPECT_TRUE(eventually([&] {
                return near(rootPixel(px(460), px(120)), QColor(0x4a, 0x4e, 0x5a));
            })) << rootPixel(px(460), px(120)).name().toStdString();
            EXPECT_TRUE(near(rootPixel(px(164), px(200)), Qt::black, 8));
        } else {
            // Once the compositor shows the box: its very corner is rounded off (the
            // desktop shows there, a little shaded), and under it the shadow darkens the
            // desktop without hiding it.
            ASSERT_TRUE(eventually([&] { return near(rootPixel(px(164), px(200)), Qt::black, 8); }))
                << rootPixel(px(164), px(200)).name().toStdString();
            EXPECT_GT(rootPixel(px(160) + 1, px(120) + 1).blue(), 0x40)
                << rootPixel(px(160) + 1, px(120) + 1).name().toStdString();
            const QColor below = rootPixel(px(460), px(120 + 248) + 6);
            EXPECT_LT(below.blue(), bare.blue() - 16) << below.name().toStdString();
            EXPECT_GT(below.blue(), 0x40) << below.name().toStdString();
        }
        popover.dismiss();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(stopCompositor());
}

// Each window of the application on every kind of desktop: with and without a compositor,
// with and without a top bar. Every one is wholly on the screen and inside what the bar
// leaves (a framed window's title bar too), and none of its texts is clipped.
struct DesktopCase {
    const char* name;
    bool composited;
    bool topBar;
};

// Names the case where the test's name shows its parameter.
void PrintTo(const DesktopCase& c, std::ostream* out) {
    *out << c.name;
}

std::string described(const QRect& r) {
    std::ostringstream out;
    out << r.x() << "," << r.y() << " " << r.width() << "×" << r.height();
    return out.str();
}

// In points: the work area as Qt has it from the window manager.
QRect workArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

void expectInside(const QRect& inner, const QRect& outer, const char* what) {
    EXPECT_TRUE(outer.contains(inner))
        << what << " " << described(inner) << " outside " << described(outer);
}

std::vector<std::string> misfitsIn(QQuickWindow* window) {
    std::vector<std::string> out;
    for (const auto& m : textMisfits(window->contentItem()))
        out.push_back("\"" + m.text.toStdString() + "\" " + m.why.toStdString());
    return out;
}

// A framed window once the window manager has framed it: the frame inside the work area,
// the window's pixels on the X screen inside the screen, every text whole.
void expectFramedAndWhole(QQuickWindow* window, const char* what) {
    ASSERT_TRUE(eventually([&] {
        return window->isExposed() && window->frameGeometry().top() < window->y();
    })) << what;
    expectInside(window->frameGeometry(), workArea(), what);
    const auto at = windowOnDesktop(desktopConnection(), window->winId());
    ASSERT_TRUE(at) << what;
    const DesktopScreen& d = desktopScreen();
    const QRect pixels(int(at->x), int(at->y), int(std::lround(d.pixels(window->width()))),
                       int(std::lround(d.pixels(window->height()))));
    expectInside(pixels, QRect(0, 0, d.width, d.height), what);
    EXPECT_THAT(misfitsIn(window), testing::IsEmpty()) << what;
}

struct EveryWindow : PanelOnTheDesktop, ::testing::WithParamInterface<DesktopCase> {
    void SetUp() override {
        PanelOnTheDesktop::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(GetParam().composited ? startCompositor() : stopCompositor());
        if (GetParam().topBar) {
            bar = std::make_unique<TopBar>(barPixels());
            ASSERT_TRUE(bar->reserved());
        }
        const double top = desktopScreen().points(GetParam().topBar ? barPixels() : 0);
        ASSERT_TRUE(eventually([&] { return std::abs(workArea().top() - top) < 1; }))
            << workArea().top();
    }
    void TearDown() override {
        guide.reset();
        settings.reset();
        PanelOnTheDesktop::TearDown();
        bar.reset();
        stopCompositor();
    }
    // A bar 32 points high, in the screen's pixels.
    static int barPixels() { return int(std::lround(desktopScreen().pixels(32))); }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            queue.runUntilIdle();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    // Presses the item named |name| as a click would.
    static bool press(QQuickWindow* window, const char* name) {
        QQuickItem* item = findItem(window, name);
        return item && item->isVisible() && QMetaObject::invokeMethod(item, "clicked");
    }
    // The sheet is a popup: an object of the window, laid out in its overlay (which
    // covers the window).
    void expectHelpSheetWhole(QQuickWindow* window, const char* what) {
        QObject* sheet = nullptr;
        ASSERT_TRUE(eventually([&] {
            sheet = window->findChild<QObject*>("helpSheet");
            return sheet && sheet->property("opened").toBool();
        })) << what;
        settle();
        const QRectF box(sheet->property("x").toDouble(), sheet->property("y").toDouble(),
                         sheet->property("width").toDouble(), sheet->property("height").toDouble());
        EXPECT_GT(box.height(), 100) << what;
        expectInside(box.toAlignedRect(), QRect(0, 0, window->width(), window->height()), what);
        EXPECT_THAT(misfitsIn(window), testing::IsEmpty()) << what;
    }

    std::unique_ptr<TopBar> bar;
    FakePermissions permissions;
    FakeHttp http;
    FakeBundleTools bundle;
    std::ostringstream quiet;
    struct NoLogin final : LoginItem {
        LoginItem::Status status() override { return LoginItem::Status::notRegistered; }
        std::optional<std::string> registerItem() override { return std::nullopt; }
        std::optional<std::string> unregisterItem() override { return std::nullopt; }
    } login;
    std::shared_ptr<GuideController> guide;
    std::shared_ptr<SettingsController> settings;
};

TEST_P(EveryWindow, IsWhollyOnScreenInsideTheWorkAreaAndUnclipped) {
    const DesktopScreen& d = desktopScreen();
    const QRect screenPixels(0, 0, d.width, d.height);
    const int top = GetParam().topBar ? barPixels() : 0;
    const QRect workPixels(0, top, d.width, d.height - top);

    // The panel standing in for a tray, collapsed then opened by the pointer.
    controller->setStandIn(true);
    ASSERT_TRUE(eventually([&] {
        const auto at = panelAt();
        return panel->window().isExposed() && at && std::abs(at->y - top) <= 1;
    }));
    movePointer(200, d.height - 100);
    tick();
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "panel open" : "panel collapsed");
        if (open) {
            movePointer(d.width / 2, top + 5);
            tick();
            ASSERT_TRUE(live->hovered.get());
        }
        settle();
        const auto at = panelAt();
        ASSERT_TRUE(at);
        QQuickItem* view = panel->view();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(eventually([&] { return (view->height() > 100) == open; }));
        // What it draws, in the screen's pixels: inside the work area.
        const QRectF drawn = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
        const QRect drawnPixels(int(at->x + d.pixels(drawn.x())), int(at->y + d.pixels(drawn.y())),
                                int(d.pixels(drawn.width())), int(d.pixels(drawn.height())));
        expectInside(drawnPixels, workPixels, "the panel's view");
        if (!GetParam().composited) {
            const QRect shown = shownBox(panelWindow()).translated(int(at->x), int(at->y));
            expectInside(shown, workPixels, "the panel's shape");
        }
        EXPECT_THAT(misfitsIn(&panel->window()), testing::IsEmpty());
    }
    movePointer(200, d.height - 100);
    tick();
    controller->setStandIn(false);
    settle();

    // The popover under a tray icon at the screen's top right.
    {
        PopoverWindow popover([&](QQuickItem* parent) {
            return makeNotchView(*engine, *bridge, kPopoverMetrics, NotchHome::popover, parent,
                                 false);
        });
        const QRect area = workArea();
        const Rect icon{double(area.right() - 40), double(area.top()), 22, 22};
        const Rect box = popoverFrame(icon, {icon.x + 11, icon.y + 11},
                                      {Rect{double(area.x()), double(area.y()),
                                            double(area.width()), double(area.height())}});
        popover.open(box, GetParam().composited);
        ASSERT_TRUE(eventually([&] { return popover.isExposed(); }));
        settle();
        const double m = GetParam().composited ? PopoverWindow::kShadowMargin : 0;
        expectInside(popover.geometry().adjusted(int(m), int(m), -int(m), -int(m)), area,
                     "the popover's box");
        const auto at = windowOnDesktop(desktopConnection(), popover.winId());
        ASSERT_TRUE(at);
        expectInside(QRect(int(at->x + d.pixels(m)), int(at->y + d.pixels(m)),
                           int(d.pixels(box.width)), int(d.pixels(box.height))),
                     workPixels, "the popover on the screen");
        EXPECT_THAT(misfitsIn(&popover), testing::IsEmpty());
        popover.dismiss();
        settle();
    }

    // The guide, then its help sheet.
    GuideController::Deps genv{queue, permissions};
    genv.downloadUrl = "https://nivlet.app/#download";
    genv.openUrl = [](const std::string&, auto) {};
    genv.computerName = [] { return std::optional<std::string>("Den"); };
    genv.trayAvailable = [] { return true; };
    genv.bluetoothToolInstalled = [] { return true; };
    guide = GuideController::create(live, genv);
    guide->show();
    settle();
    expectFramedAndWhole(guide->window(), "the guide");
    ASSERT_TRUE(press(guide->window(), "inputRowButton"));
    expectHelpSheetWhole(guide->window(), "the guide's help sheet");
    guide->close();
    settle();

    // The settings, then a help sheet of theirs.
    Updater::Deps u{queue, defaults, http, bundle, quiet};
    u.terminate = [] {};
    auto updater = Updater::create(u, {.feedUrl = "https://nivlet.app/linux/latest.json"});
    SettingsController::Deps senv{queue, permissions, login, quiet};
    senv.siteUrl = "https://nivlet.app";
    senv.openUrl = [](const std::string&, auto) {};
    senv.toolInstalled = [](SettingsPage) { return false; };
    settings = SettingsController::create(live, updater, senv);
    settings->show();
    settle();
    expectFramedAndWhole(settings->window(), "the settings");
    ASSERT_TRUE(press(settings->window(), "pointerSize"));
    expectHelpSheetWhole(settings->window(), "the settings' help sheet");
    settings->close();
    settle();
}

INSTANTIATE_TEST_SUITE_P(Desktops, EveryWindow,
                         ::testing::Values(DesktopCase{"Bare", false, false},
                                           DesktopCase{"Composited", true, false},
                                           DesktopCase{"BareUnderATopBar", false, true},
                                           DesktopCase{"CompositedUnderATopBar", true, true}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace nivlet::test
