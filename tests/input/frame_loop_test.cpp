// When the frame loop ticks: the 1/240 s grid, and how new motion moves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "input_fixture.h"

namespace nivlet {
namespace {

constexpr double kStep = 1e-5;  // the resolution tick times are read at
// The grid starts again an interval and this after a tick that took new motion.
constexpr double kLag = kTick / 4;
// Ticks the loop may run ahead of its rate fill a bucket of four at the rate and 1 %.
constexpr double kRefill = 1.01 / kTick;
constexpr double kBucket = 4;
// The longest a tick of the grid's own waits for the bucket.
constexpr double kGridWait = kTick / 2;

// Queue times of the ticks that run within |duration|, read in 10 µs steps (a tick is
// seen up to 10 µs late).
std::vector<double> tickTimes(InputFixture& f, double duration) {
    std::vector<double> times;
    const double end = f.queue.now() + duration;
    while (f.queue.now() < end - 1e-12) {
        const auto before = f.pointer.frames();
        f.queue.advance(std::min(kStep, end - f.queue.now()));  // lands on |end| exactly
        if (f.pointer.frames() != before) {
            EXPECT_EQ(f.pointer.frames(), before + 1) << "two ticks in 10 µs";
            times.push_back(f.queue.now());
        }
    }
    return times;
}

// A fixture whose loop runs fast on a grid that started at |gridStart|, held there by an
// aim sample (the loop stays fast while an aim is fresh).
struct RunningLoop {
    RunningLoop() {
        f.queue.advance(0);  // the first tick; nothing moves, so the loop idles
        // A while later, as motion comes after an idle spell: the bucket is full.
        f.queue.advance(0.1);
        f.pointer.aimAt(0, 0, std::nullopt);
        gridStart = f.queue.now();  // from idle, the first fast tick is now
        f.queue.advance(0);
    }
    InputFixture f;
    double gridStart = 0;
};

TEST(FrameLoop, NewMotionRunsTheNextTickAtOnce) {
    constexpr double kOnTheGrid = -1;
    const struct {
        const char* name;
        double into;  // how far into an interval the input arrives, in intervals
        std::function<void(InputFixture&)> input;
        double wait;  // until the next tick runs, from the arrival (or on the grid)
        double then;  // from that tick to the one after
    } kCases[] = {
        {"an aim sample early in the interval", 0.2,
         [](InputFixture& f) { f.pointer.aimAt(-1, 0, std::nullopt); }, 0, kTick + kLag},
        {"relative motion early in the interval", 0.2,
         [](InputFixture& f) { f.pointer.moveBy(10, 0); }, 0, kTick + kLag},
        {"an aim sample with 0.3 of the interval left", 0.7,
         [](InputFixture& f) { f.pointer.aimAt(-1, 0, std::nullopt); }, 0, kTick + kLag},
        {"relative motion with the tick due in a quarter interval", 0.75,
         [](InputFixture& f) { f.pointer.moveBy(10, 0); }, 0, kTick + kLag},
        {"relative motion with 0.1 of the interval left", 0.9,
         [](InputFixture& f) { f.pointer.moveBy(10, 0); }, 0, kTick + kLag},
        // Never closer than 0.25 ms: the tick runs then.
        {"relative motion 0.1 ms after a tick", 0.1e-3 / kTick,
         [](InputFixture& f) { f.pointer.moveBy(10, 0); }, 0.15e-3, kTick + kLag},
        {"scroll is no motion", 0.2, [](InputFixture& f) { f.buttons.scrollBy(10, 0); }, kOnTheGrid,
         kTick},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RunningLoop loop;
        auto& f = loop.f;
        const double arrival = loop.gridStart + 3 * kTick + c.into * kTick;
        f.queue.advance(arrival - f.queue.now());
        ASSERT_TRUE(f.pointer.frameLoopFast());
        c.input(f);
        const auto ticks = tickTimes(f, 3 * kTick);
        ASSERT_GE(ticks.size(), 3u);
        if (c.wait == kOnTheGrid)
            EXPECT_NEAR(ticks[0], loop.gridStart + 4 * kTick, kStep + 1e-9);
        else
            EXPECT_NEAR(ticks[0], arrival + c.wait, kStep + 1e-9);
        EXPECT_NEAR(ticks[1] - ticks[0], c.then, kStep + 1e-9);
    }
}

TEST(FrameLoop, AMotionShortOfATickRunsAsSoonAsTheLoopHasOne) {
    // Motion 0.2 interval in, and again every 0.5 ms: the first ticks run at once from
    // what the bucket holds (the grid's own ticks keep it a tick short of full); once it
    // is short of a whole tick, the next runs as soon as it holds one again, long before
    // the grid's next tick an interval and a quarter after the last.
    RunningLoop loop;
    auto& f = loop.f;
    const double arrival = loop.gridStart + 3.2 * kTick;
    f.queue.advance(arrival - f.queue.now());
    double bucket = std::min(kBucket, kBucket - 1 + 0.2 * kTick * kRefill);
    double asked = arrival;
    while (bucket >= 1) {
        f.pointer.moveBy(10, 0);
        const auto t = tickTimes(f, 0.5e-3);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_NEAR(t[0], asked, kStep + 1e-9);
        bucket = bucket - 1 + 0.5e-3 * kRefill;
        asked += 0.5e-3;
    }
    f.pointer.moveBy(10, 0);
    const auto ticks = tickTimes(f, 4 * kTick);
    ASSERT_GE(ticks.size(), 2u);
    const double due = asked + (1 - bucket) / kRefill;
    EXPECT_LT(due, asked - 0.5e-3 + kTick + kLag);
    EXPECT_NEAR(ticks[0], due, kStep + 1e-9);
    // It took new motion, so the grid starts again from it, as from a tick run at once;
    // that tick of the grid's own waits for two in the bucket (one left for motion), half
    // an interval at most.
    const double held = (2 - (kTick + kLag) * kRefill) / kRefill;
    EXPECT_NEAR(ticks[1] - ticks[0], kTick + kLag + std::clamp(held, 0.0, kGridWait), kStep + 1e-9);
}

TEST(FrameLoop, ASenderAtTheTickRateKeepsMeetingItsTickThroughJitterAndAStall) {
    // Frames on the tick rate's grid, each up to 0.3 ms late, one of them 3 ms late.
    RunningLoop loop;
    auto& f = loop.f;
    const double origin = loop.gridStart + 10.5 * kTick;
    std::uint32_t seed = 12345;
    std::vector<double> arrivals;
    for (int i = 0; i < 400; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double jitter = (seed >> 8) % 300 * 1e-6;
        arrivals.push_back(origin + i * kTick + (i == 300 ? 3e-3 : jitter));
    }
    f.queue.advance(origin - f.queue.now());
    std::vector<double> ticks;
    for (const double arrival : arrivals) {
        if (arrival > f.queue.now()) {
            const auto t = tickTimes(f, arrival - f.queue.now());
            ticks.insert(ticks.end(), t.begin(), t.end());
        }
        f.pointer.moveBy(1, 0);
    }
    const auto t = tickTimes(f, kTick);
    ticks.insert(ticks.end(), t.begin(), t.end());
    const double elapsed = f.queue.now() - origin;
    EXPECT_LE(static_cast<double>(ticks.size()), elapsed * kRefill + 2);
    // Each frame's tick runs as it arrives; after the stall (which the grid filled with a
    // tick of its own) one may wait a little for the bucket.
    std::size_t k = 0;
    int waited = 0;
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        while (k < ticks.size() && ticks[k] < arrivals[i] - 1e-9) ++k;
        ASSERT_LT(k, ticks.size());
        EXPECT_LT(ticks[k] - arrivals[i], 0.1e-3) << i;
        if (ticks[k] - arrivals[i] > kStep + 1e-9)
            ++waited;
    }
    EXPECT_LE(waited, 2);
}

TEST(FrameLoop, FromIdleTheFirstTickIsNow) {
    InputFixture f;
    f.queue.advance(0.5);
    ASSERT_FALSE(f.pointer.frameLoopFast());
    const double arrival = f.queue.now() + 0.1;  // between two slow ticks
    f.queue.advance(0.1);
    f.pointer.moveBy(10, 0);
    const auto ticks = tickTimes(f, 2 * kTick);
    ASSERT_FALSE(ticks.empty());
    EXPECT_NEAR(ticks[0], arrival, kStep + 1e-9);
}

TEST(FrameLoop, MotionAtTheTickRateMeetsItsTickAsItArrives) {
    // A sender at the tick rate, and one that sleeps a little longer between frames.
    for (const double period : {kTick, kTick + 0.1e-3, kTick + 0.4e-3, 2 * kTick + 0.1e-3}) {
        SCOPED_TRACE(period);
        RunningLoop loop;
        auto& f = loop.f;
        // Half an interval off the grid.
        double arrival = loop.gridStart + 10.5 * kTick;
        f.queue.advance(arrival - f.queue.now());
        std::vector<double> ticks;
        std::vector<double> arrivals;
        for (int i = 0; i < 200; ++i) {
            f.pointer.moveBy(1, 0);  // the goal stays on the display: the loop never idles
            arrivals.push_back(arrival);
            arrival += period;
            const auto t = tickTimes(f, arrival - f.queue.now());
            ticks.insert(ticks.end(), t.begin(), t.end());
        }
        // Every motion has its tick as it arrives; the grid's own ticks fill the gaps of a
        // slower sender, and none is added.
        const double elapsed = f.queue.now() - arrivals.front();
        EXPECT_LE(static_cast<double>(ticks.size()), elapsed / kTick + 1);
        std::size_t k = 0;
        for (std::size_t i = 0; i < arrivals.size(); ++i) {
            while (k < ticks.size() && ticks[k] < arrivals[i] - 1e-9) ++k;
            ASSERT_LT(k, ticks.size());
            EXPECT_NEAR(ticks[k], arrivals[i], kStep + 1e-9) << i;
        }
    }
}

TEST(FrameLoop, RunningTicksAtOnceKeepsThePace) {
    // Motion at rates that never line up with the grid, up to a flood: the loop never
    // ticks more than 240 times a second (and the 1 % of the bucket), never less often
    // than every 1.75 intervals (a quarter more after a tick that took motion, and half an
    // interval while the grid waits for the bucket), and never closer than 0.25 ms.
    for (const double rate : {100.0, 170.0, 1000.0, 5000.0}) {
        SCOPED_TRACE(rate);
        RunningLoop loop;
        auto& f = loop.f;
        const double seconds = 4;
        const auto before = f.pointer.frames();
        const double start = f.queue.now();
        std::vector<double> ticks;
        for (int i = 0; i < static_cast<int>(seconds * rate); ++i) {
            f.pointer.aimAt(std::sin(i / 20.0) * 10, 0, std::nullopt);
            const auto t = tickTimes(f, 1 / rate);
            ticks.insert(ticks.end(), t.begin(), t.end());
        }
        const double elapsed = f.queue.now() - start;
        const auto count = f.pointer.frames() - before;
        EXPECT_GE(count, static_cast<std::int64_t>(elapsed / (kTick + kLag + kGridWait)) - 1);
        EXPECT_LE(count, static_cast<std::int64_t>(elapsed * 240 * 1.01) + 3);
        double closest = 1;
        double widest = 0;
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            closest = std::min(closest, ticks[i] - ticks[i - 1]);
            widest = std::max(widest, ticks[i] - ticks[i - 1]);
        }
        EXPECT_GE(closest, 0.25e-3 - kStep);
        EXPECT_LE(widest, kTick + kLag + kGridWait + kStep);
    }
}

TEST(FrameLoop, ATickRunAtOnceEasesAsAnyOther) {
    // Relative motion over Bluetooth eases by the same share on a tick run at once.
    RunningLoop loop;
    auto& f = loop.f;
    f.queue.advance(loop.gridStart + 0.2 * kTick - f.queue.now());
    f.sink.clear();
    f.pointer.moveBy(100, 0);
    const Point from = f.pointer.trackShown();
    tickTimes(f, kStep);
    const auto moves = f.sink.only<Mouse>();
    ASSERT_EQ(moves.size(), 1u) << "the tick run at once posts the relative motion";
    EXPECT_NEAR(moves[0].location.x, from.x + 0.34075936979955623 * 100, 1e-9);
}

}  // namespace
}  // namespace nivlet
