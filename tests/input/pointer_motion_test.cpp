#include <gtest/gtest.h>

#include <cmath>

#include "support/receiver_harness.h"

namespace nivlet {
namespace {

constexpr double kTick = 1.0 / 240;

TEST(OneEuroFilter, StepsAsTheFilterDefines) {
    OneEuroFilter f;
    EXPECT_EQ(f.step(0, 0.01), 0);  // the first value passes through
    EXPECT_DOUBLE_EQ(f.step(10, 0.01), 0.8038369671274148);
    EXPECT_DOUBLE_EQ(f.velocity, 59.117397441748935);
    EXPECT_DOUBLE_EQ(f.step(20, 0.01), 3.4017522917726346);
    // No time step: the value is taken as it is, velocity kept.
    const double velocity = f.velocity;
    EXPECT_EQ(f.step(7, 0), 7);
    EXPECT_EQ(f.velocity, velocity);
    f.reset();
    EXPECT_FALSE(f.value);
    EXPECT_EQ(f.velocity, 0);
}

TEST(AimTuning, LaunchArguments) {
    const struct {
        std::vector<const char*> argv;
        double steady;
        double quick;
    } kCases[] = {
        {{"nivlet"}, 0.8, 0.01},
        {{"nivlet", "steady=1.5", "quick=0.2"}, 1.5, 0.2},
        {{"steady=9", "nivlet"}, 0.8, 0.01},  // the program path is not an argument
        {{"nivlet", "steady=abc", "quick="}, 0.8, 0.01},
        {{"nivlet", "steady=2", "steady=3"}, 2, 0.01},  // the first match counts
        {{"nivlet", "steadyx=2", "--quick=4"}, 0.8, 0.01},
    };
    for (const auto& c : kCases) {
        const auto t = AimTuning::fromArguments(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(t.steady, c.steady) << c.argv.back();
        EXPECT_EQ(t.quick, c.quick) << c.argv.back();
    }
}

class PointerTest : public ::testing::Test {
protected:
    explicit PointerTest(std::vector<Rect> rects = {Rect{0, 0, 1920, 1080}}) : h(std::move(rects)) {
        h.sink.location = {500, 500};
        // A remote is active, so pointAt may use the aim history.
        probe.phase() = Live::Phase::live;
        // The loop's first tick and its once-a-second work; then it idles at 4 Hz.
        h.queue.advance(0);
        h.sink.clear();
    }

    std::vector<RecordingSink::Mouse> moves() { return h.sink.only<RecordingSink::Mouse>(); }

    ReceiverHarness h;
    ReceiverProbe probe = h.probe();
};

TEST_F(PointerTest, AimMapping) {
    const struct {
        double left, up, speed;
        double x, y;
    } kCases[] = {
        {0, 0, 1, 960, 540},
        {-25, 0, 1, 1920, 540},
        {10, 5, 1, 596.9909468142157, 357.10618943579294},
        {90, 0, 1, -10715.618985917006, 540},
        {0, -100, 1, 960, 12215.618985917006},
        {10, 0, 2, 196.45477314554057, 540},
    };
    for (const auto& c : kCases) {
        probe.speed() = c.speed;
        const Point p = h.receiver->aimPoint(c.left, c.up);
        EXPECT_NEAR(p.x, c.x, 1e-9) << c.left << "," << c.up;
        EXPECT_NEAR(p.y, c.y, 1e-9) << c.left << "," << c.up;
    }
}

TEST_F(PointerTest, AimAfterAGapJumpsToTheRawPoint) {
    h.receiver->aimAt(-10, 5, std::nullopt);
    h.queue.advance(0);
    ASSERT_EQ(moves().size(), 1u);
    EXPECT_EQ(moves()[0].location, clampTo(Rect{0, 0, 1920, 1080}, h.receiver->aimPoint(-10, 5)));
}

TEST_F(PointerTest, AimPastTheOnlyDisplayIsPostedAtItsEdge) {
    h.receiver->aimAt(90, -100, std::nullopt);
    h.queue.advance(0);
    ASSERT_FALSE(moves().empty());
    EXPECT_EQ(moves().back().location, (Point{0, 1079}));
    // The raw point itself is not clamped.
    EXPECT_DOUBLE_EQ(probe.target()->x, -10715.618985917006);
}

class TwoDisplays : public PointerTest {
protected:
    TwoDisplays() : PointerTest({Rect{0, 0, 1920, 1080}, Rect{1920, 0, 1920, 1080}}) {}
};

TEST_F(TwoDisplays, AimPastTheMainDisplayLandsOnItsNeighbour) {
    h.receiver->aimAt(-35, 0, std::nullopt);  // right of the main display
    h.queue.advance(0);
    const Point p = moves().back().location;
    EXPECT_GE(p.x, 1920);
    EXPECT_LT(p.x, 3840);
}

TEST_F(TwoDisplays, RelativeMotionStopsAtTheLastPixel) {
    h.receiver->moveBy(5000, -600);
    EXPECT_EQ(probe.trackGoal(), (Point{3839, 0}));
    // Starting off every display pulls the goal into the nearest one.
    h.queue.advance(1);  // more than 0.5 s: the next move starts from the cursor
    h.sink.location = {-300, 2000};
    h.receiver->moveBy(1, 1);
    EXPECT_EQ(probe.trackGoal(), (Point{0, 1079}));
}

TEST_F(PointerTest, AimSamplesAreFilteredAndEasedEveryTick) {
    h.receiver->aimAt(0, 0, 100);
    EXPECT_EQ(probe.shown(), (Point{960, 540}));  // first sample: a jump, no blending
    h.queue.advance(0.01);
    h.receiver->aimAt(-1, 0, 110);  // 10 ms by the remote's clock
    OneEuroFilter expected{0.8, 0.01, 1.0, 960.0, 0};
    EXPECT_DOUBLE_EQ(probe.target()->x, expected.step(h.receiver->aimPoint(-1, 0).x, 0.01));
    const Point target = *probe.target();
    h.sink.clear();
    h.queue.advance(kTick);  // the next tick of the running loop
    ASSERT_EQ(moves().size(), 1u);
    const Point shown = probe.shown();
    EXPECT_NEAR(shown.x, 960 + 0.5654017914929217 * (target.x - 960), 1e-6);
    EXPECT_EQ(moves()[0].type, EventType::mouseMoved);
    EXPECT_EQ(moves()[0].location, shown);
    // Once the goal is reached, nothing more is posted.
    h.queue.advance(0.2);
    const auto count = moves().size();
    h.queue.advance(0.05);
    EXPECT_EQ(moves().size(), count);
}

TEST_F(PointerTest, AimGapResetsTheFilters) {
    h.receiver->aimAt(0, 0, 1000);
    h.queue.advance(0.01);
    h.receiver->aimAt(-2, 0, 1010);
    EXPECT_NE(probe.filterX().velocity, 0);
    h.queue.advance(0.31);
    h.receiver->aimAt(-10, 0, 5000);
    // Jump to the raw point, restart the remote clock.
    EXPECT_EQ(probe.shown(), h.receiver->aimPoint(-10, 0));
    EXPECT_EQ(probe.target(), h.receiver->aimPoint(-10, 0));
    EXPECT_EQ(probe.remoteClock(), 5.0);
    EXPECT_DOUBLE_EQ(*probe.clockOffset(), h.queue.now() - 5.0);
    // The next sample is filtered with dt from the stamps (15 ms), not the arrival (1 ms).
    h.queue.advance(0.001);
    h.receiver->aimAt(-11, 0, 5015);
    OneEuroFilter expected{0.8, 0.01, 1.0, h.receiver->aimPoint(-10, 0).x, 0};
    EXPECT_DOUBLE_EQ(probe.target()->x, expected.step(h.receiver->aimPoint(-11, 0).x, 0.015));
    EXPECT_DOUBLE_EQ(probe.remoteClock(), 5.015);
}

TEST_F(PointerTest, RemoteStampsWrap) {
    h.receiver->aimAt(0, 0, 65530);
    h.queue.advance(0.01);
    h.receiver->aimAt(0, 0, 4);
    EXPECT_DOUBLE_EQ(probe.remoteClock(), 65.530 + 0.010);
}

TEST_F(PointerTest, SamplesWithoutUsableSpacingSeedTheFilters) {
    h.receiver->aimAt(0, 0, 100);
    h.queue.advance(0.01);
    h.receiver->aimAt(-5, 0, 100);  // same stamp: dt 0
    EXPECT_EQ(probe.target(), h.receiver->aimPoint(-5, 0));
    EXPECT_EQ(probe.filterX().value, h.receiver->aimPoint(-5, 0).x);
    h.queue.advance(0.01);
    h.receiver->aimAt(-6, 0, 350);  // 250 ms by the stamps
    EXPECT_EQ(probe.target(), h.receiver->aimPoint(-6, 0));
}

TEST_F(PointerTest, AimTimeoutEndsTheDragAndTheLoopSlowsDown) {
    h.receiver->aimAt(0, 0, std::nullopt);
    h.queue.advance(kTick);
    probe.dragging() = true;
    h.queue.advance(0.29);
    EXPECT_TRUE(probe.target());
    h.queue.advance(0.02);
    EXPECT_FALSE(probe.target());
    EXPECT_FALSE(probe.frameLoopFast());
    // Slow mode: four ticks a second.
    const auto frames = probe.frames();
    h.queue.advance(1.0);
    EXPECT_EQ(probe.frames() - frames, 4);
    // A new sample brings the fast rate back at once.
    h.receiver->aimAt(0, 0, std::nullopt);
    EXPECT_TRUE(probe.frameLoopFast());
    const auto before = probe.frames();
    h.queue.advance(0.1);
    EXPECT_EQ(probe.frames() - before, 25);  // now, then every 1/240 s
}

TEST_F(PointerTest, HistoryKeepsOneSecond) {
    for (int i = 0; i < 300; ++i) {
        h.receiver->aimAt(std::sin(i / 10.0) * 20, 0, std::nullopt);
        h.queue.advance(0.01);
    }
    EXPECT_GT(probe.historySize(), 50u);
    EXPECT_LE(h.queue.now() - probe.oldestHistoryTime(), 1.0 + kTick);
}

TEST_F(PointerTest, PointAtUsesTheHistoryAtTheRemoteTime) {
    std::uint16_t ms = 0;
    for (int i = 0; i < 50; ++i) {
        h.receiver->aimAt(-i * 0.5, 0, ms);
        h.queue.advance(0.01);
        ms += 10;
    }
    // A click 40 ms before the last sample, by the remote's stamp.
    const std::uint16_t lastMs = ms - 10;
    Bytes packet{1, 0, 0, 0, 0};
    appendU16(packet, static_cast<std::uint16_t>(lastMs - 40));
    const auto at = h.receiver->remoteTime(packet);
    ASSERT_TRUE(at);
    EXPECT_NEAR(*at, h.queue.now() - 0.01 - 0.04, 1e-6);
    const Point p = h.receiver->pointAt(at);
    EXPECT_LT(p.x, probe.target()->x);
    EXPECT_EQ(probe.shown(), p);

    // Too short for a stamp, or no clock yet: no time.
    EXPECT_FALSE(h.receiver->remoteTime(Bytes{1, 0, 0, 0, 0, 0}));
}

TEST_F(PointerTest, PointAtWithoutAimFallsBackToTheCursor) {
    h.sink.location = {42, 43};
    EXPECT_EQ(h.receiver->pointAt(std::nullopt), (Point{42, 43}));
}

TEST_F(PointerTest, RelativeMotionEasesAndSnaps) {
    probe.overWiFi() = true;
    h.receiver->moveBy(100, 0);
    h.queue.advance(0);  // the loop wakes at once: one tick
    auto m = moves();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NEAR(m[0].location.x, 500 + 0.7506477912227038 * 100, 1e-9);
    EXPECT_EQ(m[0].fields.deltaX, 75);
    EXPECT_EQ(m[0].fields.deltaY, 0);

    // 0.3 points short of the goal: the next tick jumps there.
    probe.trackShown() = Point{599.7, 500};
    h.sink.clear();
    h.queue.advance(kTick);
    ASSERT_EQ(moves().size(), 1u);
    EXPECT_EQ(moves()[0].location, (Point{600, 500}));

    // Within 0.005 points nothing is posted and the loop slows down.
    probe.trackShown() = Point{599.995, 500};
    h.sink.clear();
    h.queue.advance(kTick);
    EXPECT_TRUE(moves().empty());
    EXPECT_FALSE(probe.frameLoopFast());
}

TEST_F(PointerTest, RelativeMotionOverBluetoothIsSlower) {
    probe.overWiFi() = false;
    h.receiver->moveBy(100, 0);
    h.queue.advance(0);
    EXPECT_NEAR(moves().at(0).location.x, 500 + 0.34075936979955623 * 100, 1e-9);
}

TEST_F(PointerTest, HeldButtonsTurnMovesIntoDrags) {
    const struct {
        std::optional<MouseButton> held;
        EventType type;
        MouseButton button;
    } kCases[] = {
        {std::nullopt, EventType::mouseMoved, MouseButton::left},
        {MouseButton::left, EventType::leftMouseDragged, MouseButton::left},
        {MouseButton::right, EventType::rightMouseDragged, MouseButton::right},
    };
    for (const auto& c : kCases) {
        probe.held() = c.held;
        probe.heldFlags() = flag::shift;
        h.sink.clear();
        h.receiver->moveBy(10, 0);
        h.queue.advance(kTick);
        ASSERT_FALSE(moves().empty());
        EXPECT_EQ(moves()[0].type, c.type);
        EXPECT_EQ(moves()[0].button, c.button);
        EXPECT_EQ(moves()[0].heldFlags, flag::shift);
    }
}

TEST_F(PointerTest, CurrentPointCompletesTheMotionInFlight) {
    h.receiver->moveBy(100, 50);
    EXPECT_EQ(h.receiver->currentPoint(), (Point{600, 550}));
    ASSERT_EQ(moves().size(), 1u);
    EXPECT_EQ(moves()[0].location, (Point{600, 550}));
    EXPECT_EQ(moves()[0].fields.deltaX, 100);
    // Nothing more once it sits at the goal; after 0.5 s the real cursor counts again.
    EXPECT_EQ(h.receiver->currentPoint(), (Point{600, 550}));
    EXPECT_EQ(moves().size(), 1u);
    h.sink.location = {7, 8};
    h.queue.advance(0.6);
    EXPECT_EQ(h.receiver->currentPoint(), (Point{7, 8}));
}

TEST_F(PointerTest, PublicationsAreRateLimited) {
    std::vector<Point> published;
    auto sub = h.live->pointer.subscribe([&](const Point& p) { published.push_back(p); });
    std::vector<std::int64_t> rates;
    auto rateSub = h.live->rate.subscribe([&](const std::int64_t& r) { rates.push_back(r); });
    published.clear();
    rates.clear();

    // Aim moving for one second: the pointer every 16th tick at most, the rate once.
    for (int i = 0; i < 101; ++i) {
        h.receiver->aimAt(std::sin(i / 5.0) * 20, 0, std::nullopt);
        h.queue.advance(0.01);
    }
    EXPECT_GE(published.size(), 10u);
    EXPECT_LE(published.size(), 16u);
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_GT(rates[0], 50);
    for (const auto& p : published) {
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x, 1);
    }

    // Relative motion: at most 15 positions a second, with the aim angles zeroed.
    h.queue.advance(1);
    published.clear();
    for (int i = 0; i < 240; ++i) {
        h.receiver->moveBy(1, 0);
        h.queue.advance(kTick);
    }
    EXPECT_GE(published.size(), 13u);
    EXPECT_LE(published.size(), 16u);
    EXPECT_EQ(h.live->aimLeft.get(), 0);
}

TEST_F(PointerTest, SilentWiFiSessionsAreSwept) {
    Frame f;
    f.session = 1;
    h.receiver->takeFrame(f, std::nullopt);
    f.session = 2;
    h.receiver->takeFrame(f, Uuid::random());  // Bluetooth: never swept for silence
    h.queue.advance(10.5);
    EXPECT_TRUE(probe.sessions().contains(1));
    h.queue.advance(1.0);
    EXPECT_FALSE(probe.sessions().contains(1));
    EXPECT_TRUE(probe.sessions().contains(2));
}

TEST_F(PointerTest, HeldKeysOfASilentRemoteAreReleased) {
    Frame f;
    f.session = 1;
    h.receiver->takeFrame(f, std::nullopt);
    probe.activeID() = probe.sessions().at(1).id;
    probe.heldKeys() = {0};
    h.queue.advance(1.9);
    EXPECT_FALSE(probe.heldKeys().empty());
    h.queue.advance(1.2);
    EXPECT_TRUE(probe.heldKeys().empty());
}

}  // namespace
}  // namespace nivlet
