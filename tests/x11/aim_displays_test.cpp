// Aiming on a real X server with two RandR monitors: the main (primary) one spans the
// field of view, and aiming past its right edge lands on the neighbour.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "base/manual_queue.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_sink.h"
#include "support/fakes.h"
#include "support/receiver_harness.h"
#include "support/xvfb.h"

namespace nivlet {
namespace {

using test::runWithDisplay;

TEST(AimOnX11, PastTheMainDisplayLandsOnTheNeighbour) {
    std::string why;
    auto xvfb = test::Xvfb::start("3840x1080x24", 10, &why);
    if (!xvfb)
        GTEST_SKIP() << "Xvfb cannot start here: " << why;
    auto source = X11DisplaySource::open(xvfb->display().c_str());
    ASSERT_TRUE(source);
    Displays displays(*source);
    source->watch([&displays] { displays.invalidate(); });

    // The screen's own output becomes the primary left monitor; a second one sits right.
    ASSERT_EQ(runWithDisplay(xvfb->display(), {"xrandr", "--setmonitor", "*left",
                                               "1920/500x1080/280+0+0", "screen"}),
              0);
    ASSERT_EQ(runWithDisplay(xvfb->display(), {"xrandr", "--setmonitor", "right",
                                               "1920/500x1080/280+1920+0", "none"}),
              0);
    const Rect left{0, 0, 1920, 1080}, right{1920, 0, 1920, 1080};
    bool seen = false;
    for (int i = 0; i < 500 && !seen; ++i) {  // the watcher thread reports the change
        seen = displays.displayRects() == std::vector<Rect>{left, right};
        if (!seen)
            ::usleep(10000);
    }
    ASSERT_TRUE(seen) << "the two monitors never showed up";
    EXPECT_EQ(displays.mainDisplay(), left);

    ManualQueue queue;
    auto sink = X11Sink::open(queue, CommandKey::control, xvfb->display().c_str());
    ASSERT_TRUE(sink);
    MemoryDefaults defaults;
    FakeLivePlatform platform;
    auto live = Live::create(platform, defaults, queue);
    auto receiver =
        Receiver::create({live, queue, queue, *sink, displays, defaults}, {.openWiFi = false});
    queue.runUntilIdle();
    Frame f;
    f.session = 1;
    receiver->takeFrame(f, std::nullopt);
    ReceiverProbe(*receiver).activeID() = ReceiverProbe(*receiver).sessions().at(1).id;

    // 35° right of centre: x = 960 + tan 35° · 960 / tan 25°, on the right monitor.
    const double expected =
        960 + std::tan(35 * std::numbers::pi / 180) * 960 / std::tan(25 * std::numbers::pi / 180);
    for (std::uint16_t tick = 1; tick <= 30; ++tick) {
        f.tick = tick;
        f.aim = Frame::Aim{-3500, 0, static_cast<std::uint16_t>(tick * 10)};
        receiver->takeFrame(f, std::nullopt);
        queue.advance(0.01);
    }
    const Point at = sink->currentLocation();  // a round trip: the server has done it all
    EXPECT_NEAR(at.x, expected, 2);
    EXPECT_NEAR(at.y, 540, 2);
    EXPECT_TRUE(right.contains(at));

    // Past the neighbour's far edge the pointer stops on its last pixel.
    for (std::uint16_t tick = 31; tick <= 60; ++tick) {
        f.tick = tick;
        f.aim = Frame::Aim{-7000, 0, static_cast<std::uint16_t>(tick * 10)};
        receiver->takeFrame(f, std::nullopt);
        queue.advance(0.01);
    }
    EXPECT_EQ(sink->currentLocation(), (Point{3839, 540}));
    receiver.reset();
}

}  // namespace
}  // namespace nivlet
