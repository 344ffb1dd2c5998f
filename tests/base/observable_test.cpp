/*
 * Checks the order in which an Observable tells others about an assignment: the ChangeSignal
 * first, then the subscribers with the new value while get() still returns the old one, then the
 * onAssigned hook once the value is stored. The callbacks log get() beside the value they are
 * given, which makes that order visible. A subscription lasts as long as its handle.
 */
#include "base/observable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nivlet {
namespace {

TEST(Observable, SubscriberGetsCurrentValueThenEveryAssignmentBeforeItIsStored) {
    Observable<int> field(7);
    std::vector<std::pair<int, int>> seen;  // (notified value, stored value at that time)
    auto sub = field.subscribe([&](const int& v) { seen.push_back({v, field.get()}); });
    field.set(8);
    field.set(8);  // equal values notify too
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{7, 7}, {8, 7}, {8, 8}}));
    EXPECT_EQ(field.get(), 8);
}

TEST(Observable, WillChangeComesBeforeSubscribersAndTheSideEffectAfterStoring) {
    ChangeSignal willChange;
    Observable<std::string> field("a", &willChange);
    std::vector<std::string> log;
    auto whole = willChange.subscribe([&] { log.push_back("will:" + field.get()); });
    auto sub = field.subscribe(
        [&](const std::string& v) { log.push_back("sub:" + v + "/" + field.get()); });
    field.onAssigned(
        [&](const std::string& v) { log.push_back("after:" + v + "/" + field.get()); });
    // Subscribing has already delivered the initial value "a" to the log; clearing leaves only
    // what the assignment below causes.
    log.clear();
    field.set("b");
    EXPECT_EQ(log, (std::vector<std::string>{"will:a", "sub:b/a", "after:b/b"}));
}

TEST(Observable, DestroyingTheSubscriptionUnsubscribes) {
    ChangeSignal willChange;
    Observable<int> field(0, &willChange);
    int calls = 0, wholeCalls = 0;
    {
        auto sub = field.subscribe([&](const int&) { ++calls; });
        auto whole = willChange.subscribe([&] { ++wholeCalls; });
        field.set(1);
    }
    // Both handles went out of scope above, so neither counter may move from here.
    field.set(2);
    EXPECT_EQ(calls, 2);  // the initial value and 1
    EXPECT_EQ(wholeCalls, 1);

    auto sub = field.subscribe([&](const int&) { ++calls; });
    sub.reset();
    field.set(3);
    // The new subscription's initial value takes the count from 2 to 3; set(3) adds nothing
    // because the handle is already gone.
    EXPECT_EQ(calls, 3);
}

TEST(Observable, SubscriberMayUnsubscribeAnotherDuringNotification) {
    Observable<int> field(0);
    Subscription second;
    int secondCalls = 0;
    // Subscribed before the other, so it is notified first and can drop it in the middle of a
    // round. Its own initial call carries 0 and leaves the still empty handle alone.
    auto first = field.subscribe([&](const int& v) {
        if (v == 1)
            second.reset();
    });
    second = field.subscribe([&](const int&) { ++secondCalls; });
    field.set(1);
    field.set(2);
    EXPECT_EQ(secondCalls, 1);  // only its initial value: dropped before 1 reached it
}

}  // namespace
}  // namespace nivlet
