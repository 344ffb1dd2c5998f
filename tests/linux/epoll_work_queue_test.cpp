#include "platform/linux/epoll_work_queue.h"

#include <gtest/gtest.h>

#include "support/work_queue_contract.h"

namespace nivlet::test {
namespace {

template <EpollWorkQueue::Sleep kSleep>
struct EpollMaker {
    static std::unique_ptr<WorkQueue> make() {
        auto q = EpollWorkQueue::create("Nivlet.pointer", kSleep);
        EXPECT_TRUE(q);
        return q;
    }
};
using Makers = ::testing::Types<EpollMaker<EpollWorkQueue::Sleep::precise>,
                                EpollMaker<EpollWorkQueue::Sleep::timerfd>>;
INSTANTIATE_TYPED_TEST_SUITE_P(Epoll, WorkQueueContract, Makers);

TEST(EpollWorkQueue, KeepsTheWayOfSleepingItWasAskedForWhereTheKernelHasIt) {
    auto timerfd = EpollWorkQueue::create("Nivlet.pointer", EpollWorkQueue::Sleep::timerfd);
    ASSERT_TRUE(timerfd);
    EXPECT_EQ(timerfd->sleep(), EpollWorkQueue::Sleep::timerfd);
    auto precise = EpollWorkQueue::create();
    ASSERT_TRUE(precise);
    // Debian 12's kernel has epoll_pwait2 (5.11 and later).
    EXPECT_EQ(precise->sleep(), EpollWorkQueue::Sleep::precise);
}

}  // namespace
}  // namespace nivlet::test
