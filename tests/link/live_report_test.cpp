// What the input owners report reaches Live on the main queue, in order.
#include "link/live_report.h"

#include <gtest/gtest.h>

#include "base/manual_queue.h"
#include "support/fakes.h"
#include "support/receiver_harness.h"

namespace nivlet {
namespace {

// The tests build their own LiveReport on top, so each can choose the queue and the pointer mode.
// live is created in the constructor body, when the objects it is given exist, and as the last
// member it is released before them.
struct LiveReportTest : ::testing::Test {
    LiveReportTest() { live = Live::create(platform, defaults, queue); }

    ManualQueue queue;
    MemoryDefaults defaults;
    FakeLivePlatform platform;
    std::shared_ptr<Live> live;
};

TEST_F(LiveReportTest, ReportsArriveOnTheMainQueueInOrder) {
    LiveReport report(queue, live);
    report.pointer({0.25, 0.75}, -2.5, 10.5);
    report.sampleRate(120);
    report.click();
    report.click();
    // This point equals the one Live starts with, so the final value alone could not show that
    // both reports arrived; the recorded list does.
    report.pointer({0.5, 0.5}, 0, 0);
    // Nothing changes before the hop runs.
    EXPECT_EQ(live->pointer.get(), (Point{0.5, 0.5}));
    EXPECT_EQ(live->rate.get(), 0);
    EXPECT_EQ(live->clicks.get(), 0);

    std::vector<Point> pointers;
    auto sub = live->pointer.subscribe([&](const Point& p) { pointers.push_back(p); });
    // subscribe calls back at once with the current value, which is not a report and is removed
    // here.
    pointers.clear();
    queue.runUntilIdle();
    EXPECT_EQ(pointers, (std::vector<Point>{{0.25, 0.75}, {0.5, 0.5}}));
    // The second pointer report carried angles of 0, which replace -2.5 and 10.5.
    EXPECT_EQ(live->aimLeft.get(), 0);
    EXPECT_EQ(live->aimUp.get(), 0);
    EXPECT_EQ(live->rate.get(), 120);
    EXPECT_EQ(live->clicks.get(), 2);
}

TEST_F(LiveReportTest, AimAnglesTravelWithThePointer) {
    LiveReport report(queue, live);
    report.pointer({0.1, 0.2}, -2.5, 10.5);
    queue.runUntilIdle();
    EXPECT_EQ(live->pointer.get(), (Point{0.1, 0.2}));
    EXPECT_DOUBLE_EQ(live->aimLeft.get(), -2.5);
    EXPECT_DOUBLE_EQ(live->aimUp.get(), 10.5);
}

// Counts what reaches the main queue, and hands it on.
struct CountingMain final : MainQueue {
    // The queue is held by reference and must outlive this object.
    explicit CountingMain(ManualQueue& q) : inner(q) {}
    void post(Task task) override {
        // Only plain posts are counted; delayed and repeated tasks pass through uncounted.
        ++posts;
        inner.post(std::move(task));
    }
    double now() const override { return inner.now(); }
    std::unique_ptr<Cancelable> postDelayed(double delay, Task task) override {
        return inner.postDelayed(delay, std::move(task));
    }
    std::unique_ptr<Cancelable> repeat(double interval, Task task) override {
        return inner.repeat(interval, std::move(task));
    }
    ManualQueue& inner;
    int posts = 0;
};

TEST_F(LiveReportTest, UnseenPointersStayOffTheMainQueueWhileTheRestArrives) {
    CountingMain main(queue);
    LiveReport report(main, live, LiveReport::Pointers::unseen);
    report.pointer({0.25, 0.75}, -2.5, 10.5);
    report.pointer({0.3, 0.7}, -2, 10);
    // Unseen pointers are not posted at all, rather than posted and ignored later.
    EXPECT_EQ(main.posts, 0);
    report.sampleRate(120);
    report.click();
    EXPECT_EQ(main.posts, 2);
    queue.runUntilIdle();
    // Still the values Live starts with.
    EXPECT_EQ(live->pointer.get(), (Point{0.5, 0.5}));
    EXPECT_EQ(live->aimLeft.get(), 0);
    EXPECT_EQ(live->rate.get(), 120);
    EXPECT_EQ(live->clicks.get(), 1);
}

// A rate goes to Live when it differs from the one carried before: an idle loop's zero
// every second wakes nobody, and every change still arrives.
TEST_F(LiveReportTest, SampleRatesAreCarriedWhenTheyChange) {
    CountingMain main(queue);
    LiveReport report(main, live);
    std::vector<std::int64_t> rates;
    auto sub = live->rate.subscribe([&](const std::int64_t& r) { rates.push_back(r); });
    rates.clear();
    // Five of the nine go out: 0, 60, 59, 0 and 60. The first 0 is posted although Live's rate is
    // already 0, because no rate has been carried before it, and subscribers hear it too.
    for (std::int64_t r : {0, 0, 0, 60, 60, 59, 0, 0, 60}) report.sampleRate(r);
    EXPECT_EQ(main.posts, 5);
    queue.runUntilIdle();
    EXPECT_EQ(rates, (std::vector<std::int64_t>{0, 60, 59, 0, 60}));
    EXPECT_EQ(live->rate.get(), 60);
}

// The receiver's choice reaches its report: a stream of relative motion and of aim moves
// the pointer either way, and Live hears of its place only where it is shown.
TEST(ReceiverPointerReports, FollowTheReceiversChoice) {
    for (auto pointers : {LiveReport::Pointers::shown, LiveReport::Pointers::unseen}) {
        ReceiverHarness h(
            {Rect{0, 0, 1920, 1080}},
            [pointers](Receiver::Deps&, Receiver::Options& o) { o.pointers = pointers; });
        Frame hello;
        hello.session = 7;
        hello.tick = 1;
        // Opens session 7, which at(7) below needs.
        h.receiver->takeFrame(hello, std::nullopt);
        auto p = h.probe();
        const Uuid remote = p.sessions().at(7).id;
        p.remotes()[remote] = DeviceInfo{"iPhone15,2", "iOS 17", "Phone", 80, false, std::nullopt};
        p.activeID() = remote;
        p.setPhase(Live::Phase::live);
        h.sink.location = {500, 500};
        int heard = 0;
        auto sub = h.live->pointer.subscribe([&](const Point&) { ++heard; });
        // Drops the call made by subscribing.
        heard = 0;
        // Sixty steps of 1/240 second are a quarter second of relative motion; the next loop aims
        // for as long, sweeping from 0 to 5.9.
        for (int i = 0; i < 60; ++i) {
            h.receiver->pointer().moveBy(3, 0);
            h.queue.advance(1.0 / 240);
        }
        for (int i = 0; i < 60; ++i) {
            h.receiver->pointer().aimAt(i * 0.1, 0, std::nullopt);
            h.queue.advance(1.0 / 240);
        }
        // Reports still waiting on the queue have to arrive before they are counted.
        h.queue.runUntilIdle();
        const bool shown = pointers == LiveReport::Pointers::shown;
        // The system pointer must be driven in both modes, with over 100 calls for the 120 steps.
        // Unseen silences only the reports to Live, and shown is held to at least two, not to one
        // per step.
        EXPECT_GT(h.sink.calls.size(), 100u) << shown;
        if (shown)
            EXPECT_GE(heard, 2);
        else
            EXPECT_EQ(heard, 0);
    }
}

}  // namespace
}  // namespace nivlet
