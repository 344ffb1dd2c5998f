// Qt's screens as Live sees them, with the notch the settings declare.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <limits>

#include "base/manual_queue.h"
#include "platform/qt/notch_declaration.h"
#include "platform/qt/qt_live_platform.h"
#include "support/qt/qt_app.h"
#include "ui/notch/notch_geometry.h"

namespace nivlet::test {
namespace {

// Follows a declared notch from stored defaults to a screen and on into Live. First
// readNotchDeclaration is fed a table of key values, then withNotch is applied to a plain screen
// and read back through metricsOf, and last a QtLivePlatform over Qt's own screens drives a real
// Live. There the defaults are written first, declarationChanged announces the change, and the Qt
// event loop has to turn before Live is expected to show it.
TEST(NotchDeclaration, ReadsTheThreeKeysWithTheirDefaults) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::optional<std::string> screen;
        std::optional<DefaultsValue> width;
        std::optional<DefaultsValue> height;
        std::optional<NotchDeclaration> expected;
    } cases[] = {
        {"nothing declared", std::nullopt, 200.0, 32.0, std::nullopt},
        {"empty screen name", "", 200.0, 32.0, std::nullopt},
        {"defaults", "primary", std::nullopt, std::nullopt, NotchDeclaration{"primary", 0, 24}},
        {"all given", "eDP-1", 200.0, 32.0, NotchDeclaration{"eDP-1", 200, 32}},
        {"negative width", "eDP-1", -5.0, 32.0, NotchDeclaration{"eDP-1", 0, 32}},
        {"width as text", "eDP-1", std::string("wide"), 32.0, NotchDeclaration{"eDP-1", 0, 32}},
        {"zero height", "eDP-1", 200.0, 0.0, NotchDeclaration{"eDP-1", 200, 24}},
        {"NaN height", "eDP-1", 200.0, nan, NotchDeclaration{"eDP-1", 200, 24}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDefaults d;
        // An absent value leaves its key unset, so "nothing declared" differs from the case that
        // stores an empty name.
        if (c.screen)
            d.set("notchScreen", *c.screen);
        if (c.width)
            d.set("notchWidth", *c.width);
        if (c.height)
            d.set("notchHeight", *c.height);
        // Width and height fall back differently: -5 or text gives width 0, which is a legal
        // width, while a height of 0 or NaN becomes 24.
        EXPECT_EQ(readNotchDeclaration(d), c.expected);
    }
}

TEST(NotchDeclaration, ADeclaredNotchHasTheMetricsItWasDeclaredWith) {
    // The origin at x = 100 shows that the areas beside the notch are in global coordinates: the
    // right one ends at 100 + 1512 = 1612, not at 1512.
    const Screen plain{7, Rect{100, 0, 1512, 982}};
    const struct {
        double width, height;
        NotchMetrics expected;
    } cases[] = {
        {200, 32, {200, 32}}, {0, 24, {0, 24}}, {5000, 32, {1512, 32}},  // clamped into the screen
    };
    for (const auto& c : cases) {
        const Screen s = withNotch(plain, c.width, c.height);
        EXPECT_EQ(s.id, 7);
        EXPECT_EQ(s.topInset, c.height);
        ASSERT_TRUE(s.auxiliaryTopLeft && s.auxiliaryTopRight);
        EXPECT_EQ(s.auxiliaryTopLeft->x, 100);
        EXPECT_EQ(s.auxiliaryTopRight->maxX(), 1612);
        EXPECT_EQ(metricsOf(s), c.expected);
    }
    // An undeclared screen measures the same as one declared with width 0 and height 24.
    EXPECT_EQ(metricsOf(plain), (NotchMetrics{0, 24}));
}

TEST(QtLivePlatform, OnlyTheDeclaredScreenHasANotchAndLiveFollowsADeclaration) {
    qtApp();
    ASSERT_FALSE(QGuiApplication::screens().isEmpty());
    MemoryDefaults defaults;
    ManualQueue queue;
    QtLivePlatform platform(defaults, [] { return true; });

    auto screens = platform.screens();
    ASSERT_EQ(screens.size(), std::size_t(QGuiApplication::screens().size()));
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    // Index 0 has to be the primary screen, and an undeclared one keeps Qt's geometry with no
    // inset.
    EXPECT_EQ(screens[0].frame,
              (Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())}));
    EXPECT_EQ(screens[0].topInset, 0);
    EXPECT_EQ(QtLivePlatform::qscreen(screens[0].id), QGuiApplication::primaryScreen());
    EXPECT_EQ(platform.screens()[0].id, screens[0].id) << "a screen keeps its id";

    auto live = Live::create(platform, defaults, queue);
    EXPECT_FALSE(live->hasNotch.get());
    EXPECT_TRUE(live->trusted.get());
    int placements = 0;
    live->onPlacement = [&](Live::Placement) { ++placements; };

    defaults.set("notchScreen", std::string("no-such-output"));
    platform.declarationChanged();
    // At most ten turns, ending at the first callback, so a notification that never comes fails
    // the next check instead of hanging.
    for (int i = 0; i < 10 && placements == 0; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(placements, 1) << "a declaration change is a screen change";
    EXPECT_FALSE(live->hasNotch.get());

    // No declarationChanged precedes the direct query below, so screens() has to read the current
    // defaults at the call.
    defaults.set("notchWidth", 200.0);
    defaults.set("notchHeight", 32.0);
    // The offscreen platform may leave its screen unnamed; "primary" names it anyway.
    const std::string name = QGuiApplication::primaryScreen()->name().toStdString();
    if (!name.empty()) {
        defaults.set("notchScreen", name);
        EXPECT_EQ(metricsOf(platform.screens()[0]), (NotchMetrics{200, 32}));
    }
    defaults.set("notchScreen", std::string("primary"));
    platform.declarationChanged();
    for (int i = 0; i < 10 && placements == 1; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(placements, 2);
    EXPECT_TRUE(live->hasNotch.get());
    EXPECT_TRUE(live->notchOnMain.get());
    // Asserted, not expected, because the next line dereferences the result.
    ASSERT_TRUE(live->notchScreen());
    EXPECT_EQ(metricsOf(*live->notchScreen()), (NotchMetrics{200, 32}));
}

}  // namespace
}  // namespace nivlet::test
