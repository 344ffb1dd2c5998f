#include <gtest/gtest.h>

#include <cmath>

#include "input_fixture.h"

namespace nivlet {
namespace {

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
    // A remote is live (the fixture's), so pointAt may use the aim history.
    explicit PointerTest(std::vector<Rect> rects = {Rect{0, 0, 1920, 1080}})
        : f(timing(0.5), std::move(rects)) {
        // The loop's first tick and its once-a-second work; then it idles at 4 Hz.
        queue.advance(0);
        sink.clear();
    }

    std::vector<RecordingSink::Mouse> moves() { return sink.only<RecordingSink::Mouse>(); }

    InputFixture f;
    ManualQueue& queue = f.queue;
    RecordingSink& sink = f.sink;
    PointerMotion& pointer = f.pointer;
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
        pointer.setSpeed(c.speed);
        const Point p = pointer.aimPoint(c.left, c.up);
        EXPECT_NEAR(p.x, c.x, 1e-9) << c.left << "," << c.up;
        EXPECT_NEAR(p.y, c.y, 1e-9) << c.left << "," << c.up;
    }
}

TEST_F(PointerTest, AimAfterAGapJumpsToTheRawPoint) {
    pointer.aimAt(-10, 5, std::nullopt);
    queue.advance(0);
    ASSERT_EQ(moves().size(), 1u);
    EXPECT_EQ(moves()[0].location, clampTo(Rect{0, 0, 1920, 1080}, pointer.aimPoint(-10, 5)));
}

TEST_F(PointerTest, AimPastTheOnlyDisplayIsPostedAtItsEdge) {
    pointer.aimAt(90, -100, std::nullopt);
    queue.advance(0);
    ASSERT_FALSE(moves().empty());
    EXPECT_EQ(moves().back().location, (Point{0, 1079}));
    // The raw point itself is not clamped.
    EXPECT_DOUBLE_EQ(pointer.target()->x, -10715.618985917006);
}

class TwoDisplays : public PointerTest {
  protected:
    TwoDisplays() : PointerTest({Rect{0, 0, 1920, 1080}, Rect{1920, 0, 1920, 1080}}) {}
};

TEST_F(TwoDisplays, AimPastTheMainDisplayLandsOnItsNeighbour) {
    pointer.aimAt(-35, 0, std::nullopt);  // right of the main display
    queue.advance(0);
    const Point p = moves().back().location;
    EXPECT_GE(p.x, 1920);
    EXPECT_LT(p.x, 3840);
}

TEST_F(TwoDisplays, RelativeMotionStopsAtTheLastPixel) {
    pointer.moveBy(5000, -600);
    EXPECT_EQ(pointer.trackGoal(), (Point{3839, 0}));
    // Starting off every display pulls the goal into the nearest one.
    queue.advance(1);  // more than 0.5 s: the next move starts from the cursor
    sink.location = {-300, 2000};
    pointer.moveBy(1, 1);
    EXPECT_EQ(pointer.trackGoal(), (Point{0, 1079}));
}

TEST_F(PointerTest, AimSamplesAreFilteredAndEasedEveryTick) {
    pointer.aimAt(0, 0, 100);
    EXPECT_EQ(pointer.shown(), (Point{960, 540}));  // first sample: a jump, no blending
    queue.advance(0.01);
    pointer.aimAt(-1, 0, 110);  // 10 ms by the remote's clock
    OneEuroFilter expected{0.8, 0.01, 1.0, 960.0, 0};
    EXPECT_DOUBLE_EQ(pointer.target()->x, expected.step(pointer.aimPoint(-1, 0).x, 0.01));
    const Point target = *pointer.target();
    sink.clear();
    queue.advance(kTick);  // the next tick of the running loop
    ASSERT_EQ(moves().size(), 1u);
    const Point shown = pointer.shown();
    EXPECT_NEAR(shown.x, 960 + 0.5654017914929217 * (target.x - 960), 1e-6);
    EXPECT_EQ(moves()[0].type, EventType::mouseMoved);
    EXPECT_EQ(moves()[0].location, shown);
    // Once the goal is reached, nothing more is posted.
    queue.advance(0.2);
    const auto count = moves().size();
    queue.advance(0.05);
    EXPECT_EQ(moves().size(), count);
}

TEST_F(PointerTest, AimGapResetsTheFilters) {
    pointer.aimAt(0, 0, 1000);
    queue.advance(0.01);
    pointer.aimAt(-2, 0, 1010);
    EXPECT_NE(pointer.filterX().velocity, 0);
    queue.advance(0.31);
    pointer.aimAt(-10, 0, 5000);
    // Jump to the raw point, restart the remote clock.
    EXPECT_EQ(pointer.shown(), pointer.aimPoint(-10, 0));
    EXPECT_EQ(pointer.target(), pointer.aimPoint(-10, 0));
    EXPECT_EQ(pointer.remoteClock(), 5.0);
    EXPECT_DOUBLE_EQ(*pointer.clockOffset(), queue.now() - 5.0);
    // The next sample is filtered with dt from the stamps (15 ms), not the arrival (1 ms).
    queue.advance(0.001);
    pointer.aimAt(-11, 0, 5015);
    OneEuroFilter expected{0.8, 0.01, 1.0, pointer.aimPoint(-10, 0).x, 0};
    EXPECT_DOUBLE_EQ(pointer.target()->x, expected.step(pointer.aimPoint(-11, 0).x, 0.015));
    EXPECT_DOUBLE_EQ(pointer.remoteClock(), 5.015);
}

TEST_F(PointerTest, RemoteStampsWrap) {
    pointer.aimAt(0, 0, 65530);
    queue.advance(0.01);
    pointer.aimAt(0, 0, 4);
    EXPECT_DOUBLE_EQ(pointer.remoteClock(), 65.530 + 0.010);
}

TEST_F(PointerTest, SamplesWithoutUsableSpacingSeedTheFilters) {
    pointer.aimAt(0, 0, 100);
    queue.advance(0.01);
    pointer.aimAt(-5, 0, 100);  // same stamp: dt 0
    EXPECT_EQ(pointer.target(), pointer.aimPoint(-5, 0));
    EXPECT_EQ(pointer.filterX().value, pointer.aimPoint(-5, 0).x);
    queue.advance(0.01);
    pointer.aimAt(-6, 0, 350);  // 250 ms by the stamps
    EXPECT_EQ(pointer.target(), pointer.aimPoint(-6, 0));
}

TEST_F(PointerTest, AimTimeoutEndsTheDragAndTheLoopSlowsDown) {
    pointer.aimAt(0, 0, std::nullopt);
    queue.advance(kTick);
    f.held.dragging = true;
    queue.advance(0.29);
    EXPECT_TRUE(pointer.target());
    queue.advance(0.02);
    EXPECT_FALSE(pointer.target());
    EXPECT_FALSE(pointer.frameLoopFast());
    // Slow mode: four ticks a second.
    const auto frames = pointer.frames();
    queue.advance(1.0);
    EXPECT_EQ(pointer.frames() - frames, 4);
    // A new sample brings the fast rate back at once.
    pointer.aimAt(0, 0, std::nullopt);
    EXPECT_TRUE(pointer.frameLoopFast());
    const auto before = pointer.frames();
    queue.advance(0.1);
    EXPECT_EQ(pointer.frames() - before, 25);  // now, then every 1/240 s
}

TEST_F(PointerTest, HistoryKeepsOneSecond) {
    for (int i = 0; i < 300; ++i) {
        pointer.aimAt(std::sin(i / 10.0) * 20, 0, std::nullopt);
        queue.advance(0.01);
    }
    EXPECT_GT(pointer.historySize(), 50u);
    EXPECT_LE(queue.now() - pointer.oldestHistoryTime(), 1.0 + kTick);
}

TEST_F(PointerTest, PointAtUsesTheHistoryAtTheRemoteTime) {
    std::uint16_t ms = 0;
    for (int i = 0; i < 50; ++i) {
        pointer.aimAt(-i * 0.5, 0, ms);
        queue.advance(0.01);
        ms += 10;
    }
    // A click 40 ms before the last sample, by the remote's stamp.
    const std::uint16_t lastMs = ms - 10;
    Bytes packet{1, 0, 0, 0, 0};
    appendU16(packet, static_cast<std::uint16_t>(lastMs - 40));
    const auto at = pointer.remoteTime(packet);
    ASSERT_TRUE(at);
    EXPECT_NEAR(*at, queue.now() - 0.01 - 0.04, 1e-6);
    const Point p = pointer.pointAt(at);
    EXPECT_LT(p.x, pointer.target()->x);
    EXPECT_EQ(pointer.shown(), p);

    // Too short for a stamp, or no clock yet: no time.
    EXPECT_FALSE(pointer.remoteTime(Bytes{1, 0, 0, 0, 0, 0}));
}

TEST_F(PointerTest, PointAtWithoutAimFallsBackToTheCursor) {
    sink.location = {42, 43};
    EXPECT_EQ(pointer.pointAt(std::nullopt), (Point{42, 43}));
}

TEST_F(PointerTest, RelativeMotionEasesAndSnaps) {
    pointer.setOverWiFi(true);
    pointer.moveBy(100, 0);
    queue.advance(0);  // the loop wakes at once: one tick
    auto m = moves();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NEAR(m[0].location.x, 500 + 0.7506477912227038 * 100, 1e-9);
    EXPECT_EQ(m[0].fields.deltaX, 75);
    EXPECT_EQ(m[0].fields.deltaY, 0);

    // 0.3 points short of the goal: the next tick jumps there.
    PointerMotionProbe(pointer).trackShown() = Point{599.7, 500};
    sink.clear();
    queue.advance(kTick);
    ASSERT_EQ(moves().size(), 1u);
    EXPECT_EQ(moves()[0].location, (Point{600, 500}));

    // Within 0.005 points nothing is posted and the loop slows down.
    PointerMotionProbe(pointer).trackShown() = Point{599.995, 500};
    sink.clear();
    queue.advance(kTick);
    EXPECT_TRUE(moves().empty());
    EXPECT_FALSE(pointer.frameLoopFast());
}

TEST_F(PointerTest, RelativeMotionOverBluetoothIsSlower) {
    pointer.setOverWiFi(false);
    pointer.moveBy(100, 0);
    queue.advance(0);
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
        f.held.button = c.held;
        f.held.flags = flag::shift;
        sink.clear();
        pointer.moveBy(10, 0);
        queue.advance(kTick);
        ASSERT_FALSE(moves().empty());
        EXPECT_EQ(moves()[0].type, c.type);
        EXPECT_EQ(moves()[0].button, c.button);
        EXPECT_EQ(moves()[0].heldFlags, flag::shift);
    }
}

TEST_F(PointerTest, CurrentPointCompletesTheMotionInFlight) {
    pointer.moveBy(100, 50);
    EXPECT_EQ(pointer.currentPoint(), (Point{600, 550}));
    ASSERT_EQ(moves().size(), 1u);
    EXPECT_EQ(moves()[0].location, (Point{600, 550}));
    EXPECT_EQ(moves()[0].fields.deltaX, 100);
    // Nothing more once it sits at the goal; after 0.5 s the real cursor counts again.
    EXPECT_EQ(pointer.currentPoint(), (Point{600, 550}));
    EXPECT_EQ(moves().size(), 1u);
    sink.location = {7, 8};
    queue.advance(0.6);
    EXPECT_EQ(pointer.currentPoint(), (Point{7, 8}));
}

// The next motion after more than 0.5 s: from the cursor once the last was shown to its
// goal (something else may have moved it), from that goal while it was still in flight
// (the loop was held up, as on a busy machine, and the remote went on moving).
TEST_F(PointerTest, AMotionAfterARestStartsFromTheCursorUnlessTheLastIsInFlight) {
    const struct {
        const char* name;
        bool shownFirst;
        Point lands;
    } kCases[] = {
        {"shown, then the cursor moved", true, {17, 8}},
        {"still in flight", false, {520, 500}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        InputFixture g(timing(0.5));
        g.queue.advance(0);
        g.pointer.setOverWiFi(true);
        g.sink.location = {500, 500};
        g.pointer.moveBy(10, 0);
        g.queue.advance(0);  // one tick: part of the way
        ASSERT_FALSE(g.sink.only<RecordingSink::Mouse>().empty());
        ASSERT_LT(g.sink.only<RecordingSink::Mouse>().back().location.x, 510);
        if (c.shownFirst) {
            for (int i = 0; i < 20; ++i) g.queue.advance(kTick);
            ASSERT_EQ(g.sink.only<RecordingSink::Mouse>().back().location, (Point{510, 500}));
            g.sink.location = {7, 8};
        }
        PointerMotionProbe(g.pointer).trackTime() = g.queue.now() - 0.6;
        g.pointer.moveBy(10, 0);
        for (int i = 0; i < 20; ++i) g.queue.advance(kTick);
        EXPECT_EQ(g.sink.only<RecordingSink::Mouse>().back().location, c.lands);
        EXPECT_EQ(g.pointer.currentPoint(), c.lands);
    }
}

TEST_F(PointerTest, PublicationsAreRateLimited) {
    auto& published = f.report.pointers;
    auto& rates = f.report.rates;
    published.clear();
    rates.clear();

    // Aim moving for one second: the pointer every 16th tick at most, the rate once.
    for (int i = 0; i < 101; ++i) {
        pointer.aimAt(std::sin(i / 5.0) * 20, 0, std::nullopt);
        queue.advance(0.01);
    }
    EXPECT_GE(published.size(), 10u);
    EXPECT_LE(published.size(), 16u);
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_GT(rates[0], 50);
    for (const auto& p : published) {
        EXPECT_GE(p.fraction.x, 0);
        EXPECT_LE(p.fraction.x, 1);
    }

    // Relative motion: at most 15 positions a second, with the aim angles zeroed.
    queue.advance(1);
    published.clear();
    for (int i = 0; i < 240; ++i) {
        pointer.moveBy(1, 0);
        queue.advance(kTick);
    }
    EXPECT_GE(published.size(), 13u);
    EXPECT_LE(published.size(), 16u);
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back().aimLeft, 0);
}

}  // namespace
}  // namespace nivlet
