// What the input owners report reaches Live on the main queue, in order.
#include "link/live_report.h"

#include <gtest/gtest.h>

#include "base/manual_queue.h"
#include "support/fakes.h"

namespace nivlet {
namespace {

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
    report.pointer({0.5, 0.5}, 0, 0);
    // Nothing changes before the hop runs.
    EXPECT_EQ(live->pointer.get(), (Point{0.5, 0.5}));
    EXPECT_EQ(live->rate.get(), 0);
    EXPECT_EQ(live->clicks.get(), 0);

    std::vector<Point> pointers;
    auto sub = live->pointer.subscribe([&](const Point& p) { pointers.push_back(p); });
    pointers.clear();
    queue.runUntilIdle();
    EXPECT_EQ(pointers, (std::vector<Point>{{0.25, 0.75}, {0.5, 0.5}}));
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

}  // namespace
}  // namespace nivlet
