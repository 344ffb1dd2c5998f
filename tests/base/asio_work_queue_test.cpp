#include "base/asio_work_queue.h"

#include <gtest/gtest.h>

#include "support/work_queue_contract.h"

namespace nivlet::test {
namespace {

struct AsioMaker {
    static std::unique_ptr<WorkQueue> make() { return std::make_unique<AsioWorkQueue>(); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Asio, WorkQueueContract, AsioMaker);

TEST(AsioWorkQueue, NextTickSkipsMissedTicksInsteadOfBursting) {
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

}  // namespace
}  // namespace nivlet::test
