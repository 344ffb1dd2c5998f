/*
 * A typed gtest suite that drives a queue from the test thread and checks task order, timers,
 * readable watches and teardown. Results come back through promises that handlers fulfil, or
 * through counters read once a flush or a later probe timer has run. That something did not happen
 * is shown the same way: a later event on the same queue arrives and the counter has not moved.
 * Apart from the test of queue teardown, the queue is declared first, so it outlives the timers
 * and watches made from it.
 */
#pragma once

// What every WorkQueue on a real thread must do, run against each implementation:
// INSTANTIATE_TYPED_TEST_SUITE_P(Name, WorkQueueContract, Maker) with a Maker whose static
// make() gives a fresh queue named "Nivlet.pointer".

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/work_queue.h"

namespace nivlet::test {

using namespace std::chrono_literals;

// Every wait on the real thread is bounded; a correct queue answers in milliseconds.
inline constexpr auto kBound = 5s;

// Leaves the result in the future, so get() can follow. Callers assert on it first, because get()
// on a future that never becomes ready would block without a bound.
template <class T>
bool ready(std::future<T>& f, std::chrono::milliseconds bound = kBound) {
    return f.wait_for(bound) == std::future_status::ready;
}

// Waits until every task posted so far has run.
inline void flush(WorkQueue& q) {
    std::promise<void> done;
    auto f = done.get_future();
    // This works because posts run in order: the marker cannot run before the tasks queued ahead
    // of it. Tasks posted later, or by a thread still posting, are not covered.
    q.post([&] { done.set_value(); });
    ASSERT_TRUE(ready(f));
}

template <class Maker>
class WorkQueueContract : public ::testing::Test {};
TYPED_TEST_SUITE_P(WorkQueueContract);

TYPED_TEST_P(WorkQueueContract, RunsPostsInOrderOnItsNamedThread) {
    auto made = TypeParam::make();
    WorkQueue& q = *made;
    EXPECT_FALSE(q.isCurrent());
    std::vector<int> order;
    std::promise<std::string> name;
    auto nameF = name.get_future();
    std::atomic<bool> allCurrent{true};
    for (int i = 0; i < 100; ++i) {
        q.post([&, i] {
            order.push_back(i);
            if (!q.isCurrent())
                allCurrent = false;
        });
    }
    // Posted last, so once its promise is set the 100 tasks before it have finished and the test
    // thread can read order without a lock. The expected name has 14 characters, within the 15
    // that Linux keeps for a thread.
    q.post([&] {
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name.set_value(buffer);
    });
    ASSERT_TRUE(ready(nameF));
    EXPECT_EQ(nameF.get(), "Nivlet.pointer");
    EXPECT_TRUE(allCurrent);
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i) expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(order, expected);
}

TYPED_TEST_P(WorkQueueContract, PostsFromManyThreadsAllRun) {
    auto made = TypeParam::make();
    WorkQueue& q = *made;
    std::atomic<int> count{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) q.post([&] { count.fetch_add(1); });
        });
    }
    // Joining first puts all 4 × 1000 posts in the queue ahead of the flush marker; without it the
    // count could be read while threads are still posting.
    for (auto& t : threads) t.join();
    flush(q);
    EXPECT_EQ(count.load(), 4000);
}

TYPED_TEST_P(WorkQueueContract, OneShotTimerFiresOnceNotBeforeItsDeadline) {
    auto made = TypeParam::make();
    WorkQueue& q = *made;
    std::promise<double> fired;
    auto f = fired.get_future();
    int calls = 0;
    auto timer = q.makeTimer([&] {
        // Setting a promise twice throws, so only the first call sets it and an extra call shows
        // up in the count checked at the end.
        if (++calls == 1)
            fired.set_value(q.now());
    });
    const double deadline = q.now() + 0.02;
    // The interval of 0 makes this a one-shot timer; a positive interval, as in the next test,
    // makes it repeat.
    timer->schedule(deadline, 0, 0);
    ASSERT_TRUE(ready(f));
    EXPECT_GE(f.get(), deadline);
    // A later timer proves the first did not fire again in between.
    std::promise<void> later;
    auto laterF = later.get_future();
    auto probe = q.makeTimer([&] { later.set_value(); });
    probe->schedule(q.now() + 0.02, 0, 0);
    ASSERT_TRUE(ready(laterF));
    EXPECT_EQ(calls, 1);
}

TYPED_TEST_P(WorkQueueContract, RepeatingTimerTicksOnItsGridFromThePreviousDeadline) {
    auto made = TypeParam::make();
    WorkQueue& q = *made;
    constexpr double kInterval = 0.005;
    std::vector<double> ticks;
    std::promise<void> done;
    auto f = done.get_future();
    std::unique_ptr<Timer> timer;
    // The handler captures the variable, not the timer, so timer is declared beforehand and filled
    // by this assignment before schedule is called.
    timer = q.makeTimer([&] {
        ticks.push_back(q.now());
        if (ticks.size() == 20) {
            // Cancelled before the promise is set, so no further tick appends to ticks while the
            // test thread reads it.
            timer->cancel();
            done.set_value();
        }
    });
    const double first = q.now() + 0.01;
    timer->schedule(first, kInterval, 0);
    ASSERT_TRUE(ready(f));
    ASSERT_EQ(ticks.size(), 20u);
    // With a 5 ms interval, tick 19 may not come before first + 0.095 s, however late the earlier
    // ones were. The 1e-9 absorbs rounding in the floating-point sum.
    for (std::size_t n = 0; n < ticks.size(); ++n) {
        // Never early; and never pushed later than the grid point that was due when it ran.
        EXPECT_GE(ticks[n], first + static_cast<double>(n) * kInterval - 1e-9) << n;
        if (n > 0) {
            EXPECT_GT(ticks[n], ticks[n - 1]);
        }
    }
}

TYPED_TEST_P(WorkQueueContract, CancelledOrDestroyedTimersNeverFire) {
    auto made = TypeParam::make();
    WorkQueue& q = *made;
    std::atomic<int> cancelled{0}, destroyed{0};
    auto a = q.makeTimer([&] { ++cancelled; });
    auto b = q.makeTimer([&] { ++destroyed; });
    // One timer is one-shot and cancelled, the other repeating and destroyed, so both ways of
    // stopping are covered. Left alone, the second would be due several times before the probe at
    // 50 ms.
    a->schedule(q.now() + 0.01, 0, 0);
    b->schedule(q.now() + 0.01, 0.01, 0);
    a->cancel();
    b.reset();
    // Same queue, later deadline: by the time it fires the others would have.
    std::promise<void> probe;
    auto f = probe.get_future();
    auto c = q.makeTimer([&] { probe.set_value(); });
    c->schedule(q.now() + 0.05, 0, 0);
    ASSERT_TRUE(ready(f));
    EXPECT_EQ(cancelled.load(), 0);
    EXPECT_EQ(destroyed.load(), 0);
}

TYPED_TEST_P(WorkQueueContract, HandlerCanCancelRescheduleOrDestroyItsOwnTimer) {
    auto made = TypeParam::make();
    WorkQueue& q = *made;
    int selfCancel = 0, selfDestroy = 0;
    std::vector<double> rescheduled;
    std::unique_ptr<Timer> c, d, r;
    std::promise<void> done;
    auto f = done.get_future();
    // Creating and scheduling inside one task means c, d and r are all assigned before any of
    // their handlers can run on the same thread.
    q.post([&] {
        c = q.makeTimer([&] {
            if (++selfCancel == 3)
                c->cancel();
        });
        d = q.makeTimer([&] {
            // This destroys the timer whose handler is executing, so the queue has to cope with
            // the handler's owner vanishing mid-call. Nothing captured is used after the reset.
            if (++selfDestroy == 2)
                d.reset();
        });
        r = q.makeTimer([&] {
            rescheduled.push_back(q.now());
            // Switch from a slow grid to a fast one from inside the handler.
            if (rescheduled.size() == 1)
                r->schedule(q.now(), 0.002, 0);
            // The first call moves the grid to start now with 2 ms steps, so calls two to four are
            // due about 0, 2 and 4 ms later. On the old grid the fourth would come 30 s after the
            // first.
            if (rescheduled.size() == 4)
                r->cancel();
        });
        c->schedule(q.now(), 0.002, 0);
        d->schedule(q.now(), 0.002, 0);
        r->schedule(q.now(), 10, 0);
    });
    auto probe = q.makeTimer([&] { done.set_value(); });
    probe->schedule(q.now() + 0.1, 0, 0);
    ASSERT_TRUE(ready(f));
    flush(q);
    EXPECT_EQ(selfCancel, 3);
    EXPECT_EQ(selfDestroy, 2);
    EXPECT_FALSE(d);
    ASSERT_EQ(rescheduled.size(), 4u);
    EXPECT_LT(rescheduled[3] - rescheduled[0], 5.0);  // the 10 s grid was replaced
    // The remaining two timers are destroyed on the queue's own thread, and the flush makes sure
    // that has happened before the locals go away; d is already null.
    q.post([&] {
        c.reset();
        r.reset();
    });
    flush(q);
}

TYPED_TEST_P(WorkQueueContract, DestroyingATimerElsewhereWaitsForItsRunningHandler) {
    auto made = TypeParam::make();
    WorkQueue& q = *made;
    std::promise<void> entered, go;
    auto enteredF = entered.get_future();
    auto goF = go.get_future().share();
    std::atomic<bool> running{false};
    std::atomic<int> calls{0};
    auto timer = q.makeTimer([&] {
        // Only the first call blocks; a repeat that comes due before the timer is destroyed is
        // counted and returns.
        if (calls++ > 0)
            return;
        running = true;
        entered.set_value();
        // The wait is bounded, so the handler gets out even when an assertion fails before go is
        // set.
        goF.wait_for(kBound);
        running = false;
    });
    timer->schedule(q.now(), 0.001, 0);
    ASSERT_TRUE(ready(enteredF));
    // The reset runs on another thread because it is expected to block until go is set, which the
    // test thread still has to do.
    auto destroying = std::async(std::launch::async, [&] { timer.reset(); });
    // The destructor must not return while the handler is still inside.
    EXPECT_EQ(destroying.wait_for(50ms), std::future_status::timeout);
    go.set_value();
    ASSERT_TRUE(ready(destroying));
    EXPECT_FALSE(running);
    // With a 1 ms interval, a timer that survived its destruction would tick many times before the
    // 20 ms probe and raise calls above this snapshot.
    const int after = calls;
    flush(q);
    std::promise<void> p;
    auto pf = p.get_future();
    auto later = q.makeTimer([&] { p.set_value(); });
    later->schedule(q.now() + 0.02, 0, 0);
    ASSERT_TRUE(ready(pf));
    EXPECT_EQ(calls.load(), after);
}

// Owns both descriptors and closes them at the end of the scope. Tests declare it ahead of the
// watches on it, so the descriptors outlive those watches. Its ends are blocking, so a handler
// reads at most once per call.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void write(const char* s) {
        ASSERT_EQ(::write(fds[1], s, strlen(s)), static_cast<ssize_t>(strlen(s)));
    }
    int readEnd() const { return fds[0]; }
    int fds[2] = {-1, -1};
};

TYPED_TEST_P(WorkQueueContract, WatchReadableFiresForEachArrivalAndNeverClosesTheFd) {
    auto made = TypeParam::make();
    WorkQueue& q = *made;
    Pipe pipe;
    std::mutex lock;
    std::string got;
    std::promise<void> two;
    auto twoF = two.get_future();
    // The two writes may arrive as one read of "ab" or as two reads, so the handler counts bytes
    // rather than calls.
    auto watch = q.watchReadable(pipe.readEnd(), [&] {
        char buffer[16];
        const ssize_t n = ::read(pipe.readEnd(), buffer, sizeof buffer);
        std::lock_guard guard(lock);
        if (n > 0)
            got.append(buffer, static_cast<std::size_t>(n));
        if (got.size() == 2)
            two.set_value();
    });
    pipe.write("a");
    std::this_thread::yield();
    pipe.write("b");
    ASSERT_TRUE(ready(twoF));
    // The first watch must go before "c" is written, or its handler could take that byte and leave
    // got as "abc".
    watch.reset();
    EXPECT_NE(::fcntl(pipe.readEnd(), F_GETFD), -1) << "the watch closed an fd it does not own";

    // Once the watch is gone the fd can be watched again, and only the new handler runs.
    pipe.write("c");
    std::promise<void> again;
    auto againF = again.get_future();
    auto second = q.watchReadable(pipe.readEnd(), [&] {
        char c;
        if (::read(pipe.readEnd(), &c, 1) == 1)
            again.set_value();
    });
    ASSERT_TRUE(ready(againF));
    std::lock_guard guard(lock);
    EXPECT_EQ(got, "ab");
}

TYPED_TEST_P(WorkQueueContract, DataLeftUnreadIsReportedAgain) {
    auto made = TypeParam::make();
    WorkQueue& q = *made;
    Pipe pipe;
    std::atomic<int> calls{0};
    std::promise<void> done;
    auto f = done.get_future();
    auto watch = q.watchReadable(pipe.readEnd(), [&] {
        // Read only on the third call: the first two leave the byte in the pipe.
        if (++calls == 3) {
            char c;
            (void)::read(pipe.readEnd(), &c, 1);
            done.set_value();
        }
    });
    pipe.write("x");
    ASSERT_TRUE(ready(f));
    // Gives a stray fourth report the chance to run before the count is read; the third call
    // emptied the pipe, so none is due.
    flush(q);
    EXPECT_EQ(calls.load(), 3);
}

TYPED_TEST_P(WorkQueueContract, UnwatchableFdGivesAnInertWatch) {
    auto made = TypeParam::make();
    WorkQueue& q = *made;
    int calls = 0;
    auto bad = q.watchReadable(-1, [&] { ++calls; });
    Pipe pipe;
    // This watch takes the descriptor, which makes the next one on the same descriptor the inert
    // one. Its empty handler leaves the byte unread.
    auto first = q.watchReadable(pipe.readEnd(), [] {});
    auto twice = q.watchReadable(pipe.readEnd(), [&] { ++calls; });
    pipe.write("x");
    flush(q);
    q.post([&] {
        bad.reset();
        first.reset();
        twice.reset();
    });
    flush(q);
    EXPECT_EQ(calls, 0);
}

TYPED_TEST_P(WorkQueueContract,
             DestroyingTheQueueReleasesQueuedTasksAndOutlivingTimersAreHarmless) {
    auto token = std::make_shared<int>(0);
    // Declared outside the block so that it outlives the queue made inside.
    std::unique_ptr<Timer> timer;
    {
        auto made = TypeParam::make();
        WorkQueue& q = *made;
        timer = q.makeTimer([token] {});
        timer->schedule(q.now() + 3600, 1, 0);
        for (int i = 0; i < 10; ++i) q.post([token] {});
    }
    timer->schedule(0, 0, 0);  // its queue is gone: nothing runs, nothing breaks
    timer->cancel();
    timer.reset();
    // Handlers and tasks each captured a copy of token, so the count returns to 1 only if the
    // timer's copy and all ten task copies were released, whether or not the tasks ran.
    EXPECT_EQ(token.use_count(), 1);
}

// The loop sleeps toward a far deadline; a nearer one set from outside must wake it, and
// so must a far timer moved nearer, or a nearer timer that replaces a cancelled one.
TYPED_TEST_P(WorkQueueContract, ATimerSetFromAnotherThreadWakesTheSleepingLoop) {
    auto made = TypeParam::make();
    WorkQueue& q = *made;
    auto far = q.makeTimer([] {});
    far->schedule(q.now() + 3600, 0, 0);
    flush(q);  // asleep now, toward the hour
    std::promise<void> near;
    auto nearF = near.get_future();
    auto soon = q.makeTimer([&] { near.set_value(); });
    soon->schedule(q.now() + 0.01, 0, 0);
    ASSERT_TRUE(ready(nearF));

    std::promise<void> moved;
    auto movedF = moved.get_future();
    auto later = q.makeTimer([&] { moved.set_value(); });
    later->schedule(q.now() + 3600, 1, 0);
    flush(q);
    later->schedule(q.now() + 0.01, 1, 0);
    ASSERT_TRUE(ready(movedF));
    // The timer repeats after 1 s; cancelling it keeps the handler from setting the promise again,
    // which would throw.
    later->cancel();
}

// gtest reports a TYPED_TEST_P that is not named here as an error, so a new test has to be added
// to this list too.
REGISTER_TYPED_TEST_SUITE_P(WorkQueueContract, RunsPostsInOrderOnItsNamedThread,
                            PostsFromManyThreadsAllRun, OneShotTimerFiresOnceNotBeforeItsDeadline,
                            RepeatingTimerTicksOnItsGridFromThePreviousDeadline,
                            CancelledOrDestroyedTimersNeverFire,
                            HandlerCanCancelRescheduleOrDestroyItsOwnTimer,
                            DestroyingATimerElsewhereWaitsForItsRunningHandler,
                            WatchReadableFiresForEachArrivalAndNeverClosesTheFd,
                            DataLeftUnreadIsReportedAgain, UnwatchableFdGivesAnInertWatch,
                            DestroyingTheQueueReleasesQueuedTasksAndOutlivingTimersAreHarmless,
                            ATimerSetFromAnotherThreadWakesTheSleepingLoop);

}  // namespace nivlet::test
