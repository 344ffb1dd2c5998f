// The main queue over the Qt event loop: order, thread hops, delays, repeats, cancelling.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <functional>
#include <thread>
#include <vector>

#include "platform/qt/qt_main_queue.h"
#include "support/qt/qt_app.h"

namespace nivlet::test {
namespace {

// Turns the loop until |done| holds; bounded (about five seconds), so a lost task fails
// instead of hanging.
bool spinUntil(const std::function<bool()>& done, int maxTurns = 1000) {
    for (int i = 0; i < maxTurns && !done(); ++i) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// Lets the loop run every task that is due now, and a little more.
void drain() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

TEST(QtMainQueue, PostedTasksRunLaterInOrder) {
    qtApp();
    QtMainQueue queue;
    std::vector<int> ran;
    for (int i = 0; i < 5; ++i) queue.post([&ran, i] { ran.push_back(i); });
    EXPECT_TRUE(ran.empty()) << "a post never runs inline";
    ASSERT_TRUE(spinUntil([&] { return ran.size() == 5; }));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(QtMainQueue, PostFromAnotherThreadRunsOnTheLoopThread) {
    qtApp();
    QtMainQueue queue;
    EXPECT_TRUE(queue.isCurrent());
    QThread* ranOn = nullptr;
    bool current = false;
    std::thread other([&] {
        EXPECT_FALSE(queue.isCurrent());
        queue.post([&] {
            ranOn = QThread::currentThread();
            current = queue.isCurrent();
        });
    });
    other.join();
    ASSERT_TRUE(spinUntil([&] { return ranOn != nullptr; }));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
    EXPECT_TRUE(current);
}

TEST(QtMainQueue, DelayedTaskRunsOnceNotBeforeItsTime) {
    qtApp();
    QtMainQueue queue;
    const double start = queue.now();
    std::vector<double> at;
    auto handle = queue.postDelayed(0.03, [&] { at.push_back(queue.now()); });
    ASSERT_TRUE(spinUntil([&] { return !at.empty(); }));
    EXPECT_GE(at[0], start + 0.03);
    // One more delayed task as a marker: once it ran, the first had every chance to repeat.
    bool marker = false;
    auto after = queue.postDelayed(0.02, [&] { marker = true; });
    ASSERT_TRUE(spinUntil([&] { return marker; }));
    EXPECT_EQ(at.size(), 1u);
}

TEST(QtMainQueue, CancelledOrDroppedDelayedTasksNeverRun) {
    qtApp();
    QtMainQueue queue;
    bool cancelled = false;
    bool dropped = false;
    bool marker = false;
    auto a = queue.postDelayed(0.01, [&] { cancelled = true; });
    auto b = queue.postDelayed(0.01, [&] { dropped = true; });
    auto m = queue.postDelayed(0.05, [&] { marker = true; });
    a->cancel();
    a->cancel();  // twice is harmless
    b.reset();
    ASSERT_TRUE(spinUntil([&] { return marker; }));
    EXPECT_FALSE(cancelled);
    EXPECT_FALSE(dropped);
}

TEST(QtMainQueue, RepeatRunsUntilCancelledFromItsOwnHandler) {
    qtApp();
    QtMainQueue queue;
    int runs = 0;
    std::unique_ptr<Cancelable> timer;
    timer = queue.repeat(0.005, [&] {
        if (++runs == 3)
            timer->cancel();
    });
    ASSERT_TRUE(spinUntil([&] { return runs >= 3; }));
    bool marker = false;
    auto m = queue.postDelayed(0.05, [&] { marker = true; });
    ASSERT_TRUE(spinUntil([&] { return marker; }));
    EXPECT_EQ(runs, 3);
}

TEST(QtMainQueue, AHandlerMayDropItsOwnHandle) {
    qtApp();
    QtMainQueue queue;
    int runs = 0;
    std::unique_ptr<Cancelable> timer;
    timer = queue.repeat(0.005, [&] {
        ++runs;
        timer.reset();
    });
    std::unique_ptr<Cancelable> once;
    once = queue.postDelayed(0.005, [&] { once.reset(); });
    ASSERT_TRUE(spinUntil([&] { return !timer && !once; }));
    drain();
    EXPECT_EQ(runs, 1);
}

TEST(QtMainQueue, TasksPendingWhenTheQueueGoesAreDropped) {
    qtApp();
    bool ran = false;
    std::unique_ptr<Cancelable> handle;
    {
        QtMainQueue queue;
        queue.post([&] { ran = true; });
        handle = queue.postDelayed(0, [&] { ran = true; });
    }
    drain();
    EXPECT_FALSE(ran);
    handle.reset();  // a handle that outlives its queue is still safe to drop
}

}  // namespace
}  // namespace nivlet::test
