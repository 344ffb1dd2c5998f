#include "base/tick_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nivlet {
namespace {

TEST(TickGrid, NextTickSkipsMissedTicksInsteadOfBursting) {
    const double i = 0.25;
    const struct {
        double now;
        std::int64_t next;
    } kCases[] = {
        {10.1, 1},   // on time: the next grid point
        {10.3, 1},   // 0.05 late: still runs at once
        {10.49, 1},  // tick 1 (10.25) late by less than one interval
        {10.5, 2},   // one whole interval behind: tick 1 is dropped, tick 2 runs now
        {12.6, 10},  // a long stall: only the latest overdue tick (12.5) remains
    };
    for (const auto& c : kCases) EXPECT_EQ(nextTickIndex(10, i, 0, c.now), c.next) << c.now;
    EXPECT_EQ(nextTickIndex(10, i, 7, 10.0 + 7 * i), 8);
}

TEST(TickGrid, ScheduleKeepsAGridItCanTickOn) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    const struct {
        double deadline, interval;
        TickGrid kept;
    } kCases[] = {
        {5, 0.25, {5, 0.25}},      {5, 0, {5, 0}},  // once
        {5, -1, {5, 0}},                            // not a positive interval: once
        {5, nan, {5, 0}},          {5, inf, {5, 0}},
        {5, 1e-9, {5, 1e-6}},       // a spin is raised to a microsecond
        {inf, 1, {kFarFuture, 1}},  // never soon
        {-inf, 1, {0, 1}},          // at once
        {nan, 1, {0, 1}},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(tickGrid(c.deadline, c.interval), c.kept) << c.deadline << " " << c.interval;
}

}  // namespace
}  // namespace nivlet
