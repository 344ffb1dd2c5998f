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
constexpr double kLag =
    0.5e-3;  // the grid starts again an interval and this after a tick run at once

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
        f.pointer.aimAt(0, 0, std::nullopt);
        gridStart = f.queue.now();  // from idle, the first fast tick is now
        f.queue.advance(0);
    }
    InputFixture f;
    double gridStart = 0;
};

TEST(FrameLoop, NewMotionRunsTheNextTickAtOnce) {
    const struct {
        const char* name;
        double into;  // how far into an interval the input arrives, in intervals
        std::function<void(InputFixture&)> input;
        bool atOnce;  // the next tick runs as the input arrives, not on the grid
        double lag;   // then the grid starts again an interval and this later
    } kCases[] = {
        {"an aim sample early in the interval", 0.2,
         [](InputFixture& f) { f.pointer.aimAt(-1, 0, std::nullopt); }, true, kLag},
        {"relative motion early in the interval", 0.2,
         [](InputFixture& f) { f.pointer.moveBy(10, 0); }, true, kLag},
        {"an aim sample with 0.3 of the interval left", 0.7,
         [](InputFixture& f) { f.pointer.aimAt(-1, 0, std::nullopt); }, true, kLag},
        // Due within a quarter interval: the grid keeps its phase when that is later.
        {"relative motion with the tick due in a quarter interval", 0.75,
         [](InputFixture& f) { f.pointer.moveBy(10, 0); }, true, kTick / 4},
        {"relative motion with 0.1 of the interval left", 0.9,
         [](InputFixture& f) { f.pointer.moveBy(10, 0); }, true, kLag},
        {"relative motion 0.1 ms after a tick", 0.1e-3 / kTick,
         [](InputFixture& f) { f.pointer.moveBy(10, 0); }, false, 0},
        {"scroll is no motion", 0.2, [](InputFixture& f) { f.buttons.scrollBy(10, 0); }, false, 0},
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
        if (c.atOnce) {
            EXPECT_NEAR(ticks[0], arrival, kStep + 1e-9);
            EXPECT_NEAR(ticks[1] - ticks[0], kTick + c.lag, kStep + 1e-9);
        } else {
            EXPECT_NEAR(ticks[0], loop.gridStart + 4 * kTick, kStep + 1e-9);
            EXPECT_NEAR(ticks[1] - ticks[0], kTick, kStep + 1e-9);
        }
        EXPECT_NEAR(ticks[2] - ticks[1], kTick, kStep + 1e-9);
    }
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
    // Motion at rates that never line up with the grid: the loop never ticks more than
    // 240 times a second (plus the 1 % running far ahead may add), never less often than
    // every interval and 0.5 ms, and never closer than 0.25 ms.
    for (const double rate : {100.0, 170.0, 1000.0}) {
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
        EXPECT_GE(count, static_cast<std::int64_t>(elapsed / (kTick + kLag)) - 1);
        EXPECT_LE(count, static_cast<std::int64_t>(elapsed * 240 * 1.01) + 3);
        double closest = 1;
        for (std::size_t i = 1; i < ticks.size(); ++i)
            closest = std::min(closest, ticks[i] - ticks[i - 1]);
        EXPECT_GE(closest, 0.25e-3 - kStep);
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
