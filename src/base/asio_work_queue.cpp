/*
 * Runs one AsioLoop on a dedicated thread that starts in the constructor; the other calls hand
 * their work to that loop.
 */
#include "base/asio_work_queue.h"

#include <cstdio>
#include <cstdlib>

#include "base/thread_setup.h"

namespace nivlet {

AsioWorkQueue::AsioWorkQueue(std::string name) : loop_(AsioLoop::create()) {
    // The thread holds its own reference to the loop and does not use |this|.
    thread_ = std::thread([loop = loop_, name = std::move(name)] {
        setUpQueueThread(name);
        loop->run();
    });
}

AsioWorkQueue::~AsioWorkQueue() {
    // A thread cannot join itself.
    if (isCurrent()) {
        std::fputs("AsioWorkQueue destroyed on its own thread\n", stderr);
        std::abort();
    }
    // The loop remembers a stop() that comes before run(), so the join also ends when the thread
    // has barely started.
    loop_->stop();
    thread_.join();
    // Only after the join, since close() must not overlap run() on another thread.
    loop_->close();
}

void AsioWorkQueue::post(Task task) {
    loop_->post(std::move(task));
}

double AsioWorkQueue::now() const {
    return AsioLoop::now();
}

std::unique_ptr<Timer> AsioWorkQueue::makeTimer(Task handler) {
    return loop_->makeTimer(std::move(handler));
}

std::unique_ptr<FdWatch> AsioWorkQueue::watchReadable(int fd, Task onReadable) {
    return loop_->watchReadable(fd, std::move(onReadable));
}

bool AsioWorkQueue::isCurrent() const {
    return loop_->isRunningHere();
}

}  // namespace nivlet
