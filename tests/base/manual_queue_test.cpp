/*
 * Drives a ManualQueue by hand and checks which call runs which work. Posted tasks and readable
 * watches run in runUntilIdle, while delayed tasks and timers wait for advance, which moves the
 * queue's own clock. The timer tests pick the start time, so the expected times are arithmetic on
 * it and not wall time. Handlers capture locals by reference, and dropping a timer, repeat or
 * watch handle ends its callbacks.
 */
#include "base/manual_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace nivlet {
namespace {

TEST(ManualQueue, NothingRunsUntilTheTestDrivesIt) {
    ManualQueue q(10);
    int ran = 0;
    q.post([&] { ++ran; });
    auto delayed = q.postDelayed(0, [&] { ++ran; });
    EXPECT_EQ(ran, 0);
    q.runUntilIdle();
    EXPECT_EQ(ran, 1);  // the zero-delay task waits for advance
    q.advance(0);
    EXPECT_EQ(ran, 2);
}

TEST(ManualQueue, AdvanceFiresTimersInDeadlineOrderWithTheClockAtEachDeadline) {
    ManualQueue q(100);
    std::vector<std::pair<std::string, double>> log;
    auto late = q.makeTimer([&] { log.push_back({"late", q.now()}); });
    auto early = q.makeTimer([&] {
        log.push_back({"early", q.now()});
        // Posted while advance is under way, this runs before the clock moves on to the next
        // deadline, so it logs 100.2 and lands ahead of "late".
        q.post([&] { log.push_back({"posted", q.now()}); });
    });
    auto tie = q.makeTimer([&] { log.push_back({"tie", q.now()}); });
    late->schedule(100.5, 0, 0);
    early->schedule(100.2, 0, 0);
    tie->schedule(100.5, 0, 0);  // same deadline, scheduled later: runs after "late"
    q.advance(1);
    const std::vector<std::pair<std::string, double>> expected = {
        {"early", 100.2}, {"posted", 100.2}, {"late", 100.5}, {"tie", 100.5}};
    EXPECT_EQ(log, expected);
    EXPECT_DOUBLE_EQ(q.now(), 101);
    EXPECT_EQ(q.scheduledTimers(), 0u);
}

TEST(ManualQueue, RepeatingTimerKeepsItsGridAndStopsAtTheTarget) {
    ManualQueue q(0);
    std::vector<double> ticks;
    auto t = q.makeTimer([&] { ticks.push_back(q.now()); });
    t->schedule(0, 1.0 / 240, 0);
    q.advance(4.0 / 240);  // ticks at 0, 1/240 … 4/240: five, the last exactly at the target
    ASSERT_EQ(ticks.size(), 5u);
    EXPECT_NEAR(ticks.back(), 4.0 / 240, 1e-12);
    // Half a step reaches 4.5/240, short of the sixth tick at 5/240; the second half reaches it.
    // Advancing in pieces does not shift the grid.
    q.advance(0.5 / 240);
    EXPECT_EQ(ticks.size(), 5u);
    q.advance(0.5 / 240);
    EXPECT_EQ(ticks.size(), 6u);
}

TEST(ManualQueue, HandlerCanCancelOrRescheduleTimers) {
    ManualQueue q(0);
    int a = 0, b = 0, self = 0;
    std::unique_ptr<Timer> tb = q.makeTimer([&] { ++b; });
    std::unique_ptr<Timer> ta = q.makeTimer([&] {
        ++a;
        tb->cancel();  // due at the same time, but must not run now
    });
    std::unique_ptr<Timer> ts;
    ts = q.makeTimer([&] {
        if (++self == 2)
            ts.reset();  // a handler may destroy its own timer
    });
    // ta must be scheduled before tb: at equal deadlines the earlier scheduled one runs first, and
    // only then can its handler cancel tb in time.
    ta->schedule(1, 0, 0);
    tb->schedule(1, 0, 0);
    // Ticks fall at 0.5 and 1.0, and the second one destroys the timer. Left alone it would reach
    // 6 by time 3.
    ts->schedule(0.5, 0.5, 0);
    q.advance(3);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(self, 2);

    // Rescheduling from the handler replaces the old grid.
    std::vector<double> at;
    std::unique_ptr<Timer> tr;
    tr = q.makeTimer([&] {
        at.push_back(q.now());
        if (at.size() == 1)
            tr->schedule(q.now() + 0.25, 0.25, 0);
    });
    tr->schedule(q.now() + 1, 1, 0);
    // The clock stands at 3, so the first tick is at 4 and this call ends at 4.5. The new grid
    // gives 4.25 and 4.5, where the old one would have waited until 5.
    q.advance(1.5);
    EXPECT_EQ(at, (std::vector<double>{4, 4.25, 4.5}));
}

TEST(ManualQueue, PostDelayedAndRepeatAreCancelable) {
    ManualQueue q(0);
    std::vector<std::string> log;
    auto once = q.postDelayed(1.8, [&] { log.push_back("once@" + std::to_string(q.now())); });
    auto every = q.repeat(1, [&] { log.push_back("tick@" + std::to_string(q.now())); });
    auto dropped = q.postDelayed(0.5, [&] { log.push_back("dropped"); });
    dropped->cancel();
    q.advance(2);
    EXPECT_EQ(log, (std::vector<std::string>{"tick@1.000000", "once@1.800000", "tick@2.000000"}));
    every.reset();
    q.advance(5);
    EXPECT_EQ(log.size(), 3u);
}

TEST(ManualQueue, RunUntilIdleServesReadableWatchesUntilDestroyed) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ManualQueue q;
    int reads = 0;
    auto watch = q.watchReadable(fds[0], [&] {
        char c;
        if (::read(fds[0], &c, 1) == 1)
            ++reads;
    });
    q.runUntilIdle();
    EXPECT_EQ(reads, 0);
    ASSERT_EQ(::write(fds[1], "ab", 2), 2);
    q.runUntilIdle();
    // The handler takes one byte per call, so two reads show the watch being served again while
    // data remained.
    EXPECT_EQ(reads, 2);
    watch.reset();
    ASSERT_EQ(::write(fds[1], "c", 1), 1);
    q.runUntilIdle();
    EXPECT_EQ(reads, 2);
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace nivlet
