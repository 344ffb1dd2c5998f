/*
 * Checks that a callable made by weakCall reaches its object through a member function or a lambda
 * while a shared_ptr still owns it, and does nothing once the last owner is gone, whether it is
 * called directly or run later from a queue.
 */
#include "base/weak_call.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/manual_queue.h"

namespace nivlet {
namespace {

struct Counter {
    std::vector<std::string> calls;
    void tick() { calls.push_back("tick"); }
    void take(int bound, const std::string& given) {
        calls.push_back(std::to_string(bound) + given);
    }
};

TEST(WeakCall, CallsWhileTheObjectLivesAndNothingAfter) {
    auto counter = std::make_shared<Counter>();
    const std::weak_ptr<Counter> weak = counter;
    std::function<void()> member = weakCall(weak, &Counter::tick);
    // The bound 7 is passed first and the call's own string second, so bound("x") records "7x".
    std::function<void(const std::string&)> bound = weakCall(weak, &Counter::take, 7);
    std::function<void()> lambda = weakCall(weak, [](Counter& c) { c.calls.push_back("lambda"); });

    member();
    bound("x");
    lambda();
    EXPECT_EQ(counter->calls, (std::vector<std::string>{"tick", "7x", "lambda"}));

    // The callables hold the object weakly: they neither keep it alive nor reach it after.
    const std::weak_ptr<Counter> watch = counter;
    counter.reset();
    EXPECT_TRUE(watch.expired());
    member();
    bound("y");
    lambda();
}

TEST(WeakCall, ATaskQueuedBeforeItsObjectWentAwayDoesNothing) {
    ManualQueue queue;
    auto counter = std::make_shared<Counter>();
    int ran = 0;
    // The first task runs while the counter lives. The second is queued, then loses the only owner
    // before the queue runs, so ran stays at 1.
    queue.post(weakCall(std::weak_ptr<Counter>(counter), [&ran](Counter&) { ++ran; }));
    queue.runUntilIdle();
    queue.post(weakCall(std::weak_ptr<Counter>(counter), [&ran](Counter&) { ++ran; }));
    counter.reset();
    queue.runUntilIdle();
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace nivlet
