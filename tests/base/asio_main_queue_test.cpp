/*
 * Runs a real AsioMainQueue on the test's own thread and checks the order of posts, stopping,
 * timers, cancelling and signals. Handlers write to plain locals without locks because they run
 * inside run(), on the same thread. A timer lives as long as its handle, so the tests keep the
 * handles in variables. Times are checked as lower bounds, since a busy machine may fire late.
 */
#include "base/asio_main_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace nivlet {
namespace {

using namespace std::chrono_literals;

// Runs |q| on this thread, failing instead of hanging when nothing stops it.
void runBounded(AsioMainQueue& q) {
    // The handle must stay alive during run(). Its destruction on return cancels the timer, so it
    // cannot stop a later run.
    auto guard = q.postDelayed(5, [&] {
        ADD_FAILURE() << "the loop was not stopped";
        q.stop();
    });
    q.run();
}

TEST(AsioMainQueue, RunServesPostsUntilStop) {
    AsioMainQueue q;
    std::vector<int> order;
    bool current = false;
    q.post([&] { order.push_back(1); });
    q.post([&] {
        order.push_back(2);
        current = q.isCurrent();
        // Posted from inside a handler, so it comes after the two tasks already queued.
        q.post([&] {
            order.push_back(3);
            q.stop();
        });
    });
    runBounded(q);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(current);
    EXPECT_FALSE(q.isCurrent());

    // The loop can run again; stop() from another thread ends it.
    q.post([&] { std::thread([&] { q.stop(); }).join(); });
    runBounded(q);
}

TEST(AsioMainQueue, StopBeforeRunMakesRunReturnAtOnce) {
    AsioMainQueue q;
    q.stop();
    q.run();  // returns: the stop is not lost
    bool ran = false;
    // The early stop was used up by the first run(), so the second one serves posts again.
    q.post([&] {
        ran = true;
        q.stop();
    });
    runBounded(q);
    EXPECT_TRUE(ran);
}

TEST(AsioMainQueue, DelayedTasksRunInDeadlineOrderAndCancelledOnesNever) {
    AsioMainQueue q;
    std::vector<std::string> log;
    const double start = q.now();
    double lateAt = 0;
    auto late = q.postDelayed(0.03, [&] {
        log.push_back("late");
        lateAt = q.now();
        q.stop();
    });
    auto early = q.postDelayed(0.01, [&] { log.push_back("early"); });
    auto dropped = q.postDelayed(0.02, [&] { log.push_back("dropped"); });
    auto destroyed = q.postDelayed(0.02, [&] { log.push_back("destroyed"); });
    // Cancelling and dropping the handle have the same effect: neither task at 0.02 runs, though
    // the loop goes on to 0.03.
    dropped->cancel();
    destroyed.reset();
    runBounded(q);
    EXPECT_EQ(log, (std::vector<std::string>{"early", "late"}));
    EXPECT_GE(lateAt, start + 0.03);
}

TEST(AsioMainQueue, RepeatRunsEveryIntervalUntilCancelledFromItsHandler) {
    AsioMainQueue q;
    std::vector<double> ticks;
    const double start = q.now();
    // Declared ahead of the repeat, so that the handler can reach its own handle.
    std::unique_ptr<Cancelable> every;
    every = q.repeat(0.005, [&] {
        ticks.push_back(q.now());
        if (ticks.size() == 3) {
            every->cancel();
            // Posted instead of called, which gives the loop another turn after the cancel.
            q.post([&] { q.stop(); });
        }
    });
    runBounded(q);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_GE(ticks[0], start + 0.005);  // first after one interval
    EXPECT_GE(ticks[2], start + 0.015);
}

TEST(AsioMainQueue, RunUntilSignalReturnsTheSignal) {
    AsioMainQueue q;
    // Raised from inside the loop, when the signal is already being waited for; earlier, SIGTERM
    // would end the test process.
    q.post([] { ::kill(::getpid(), SIGTERM); });
    auto guard = q.postDelayed(5, [&] { q.stop(); });
    EXPECT_EQ(q.runUntilSignal({SIGINT, SIGTERM}), SIGTERM);

    q.post([&] { q.stop(); });
    // An empty result tells stop() from a signal, and the earlier SIGTERM is not reported again.
    EXPECT_EQ(q.runUntilSignal({SIGINT, SIGTERM}), std::nullopt);
}

}  // namespace
}  // namespace nivlet
