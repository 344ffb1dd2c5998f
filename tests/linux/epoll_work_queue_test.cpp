#include "platform/linux/epoll_work_queue.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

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

// A sleep with a timeout would otherwise end up to 50 µs late (the default slack), where
// the asio queue's timerfd is not.
TEST(EpollWorkQueue, ItsThreadSleepsWithTheLeastTimerSlack) {
    for (auto sleep : {EpollWorkQueue::Sleep::precise, EpollWorkQueue::Sleep::timerfd}) {
        auto q = EpollWorkQueue::create("Nivlet.pointer", sleep);
        ASSERT_TRUE(q);
        std::promise<int> slack;
        auto f = slack.get_future();
        q->post([&] { slack.set_value(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)); });
        ASSERT_TRUE(ready(f));
        EXPECT_EQ(f.get(), 1);
    }
}

}  // namespace
}  // namespace nivlet::test
