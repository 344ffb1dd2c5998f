#pragma once

#include <memory>
#include <string>
#include <thread>

#include "base/work_queue.h"

namespace nivlet {

// A serial WorkQueue on its own thread over a poller of its own, for the pointer thread,
// where a 240 Hz tick must cost no more than the wake-up itself.
//
// - One epoll set. The loop keeps the timers and sleeps until the earliest deadline with a
//   nanosecond timeout (epoll_pwait2), so a tick costs one system call, and setting a timer
//   again on the queue costs none. Kernels without epoll_pwait2 get one timerfd instead,
//   set only when the earliest deadline changes (Sleep::timerfd forces that).
// - Posts from the queue itself cost no system call; from other threads, one eventfd write
//   when the loop sleeps.
// - Otherwise the same contract as AsioWorkQueue: now() is the steady clock; repeating
//   timers keep to first + n × interval and skip missed ticks instead of bursting; leeway
//   is ignored and the thread's timer slack is the least the kernel takes, so ticks are
//   as punctual as it allows; timers and watches may be used and destroyed from any
//   thread, and once that returns their handler is not running and will not run again;
//   watchReadable() never closes the fd, reports data left unread again, and gives a
//   watch that never fires for a bad fd, one epoll cannot watch, or one already watched
//   here; the destructor stops the thread after the task that runs and drops the queued
//   ones. It must not run on the queue itself.
class EpollWorkQueue final : public WorkQueue {
  public:
    enum class Sleep { precise, timerfd };
    // Nothing when the system gives no epoll set or eventfd.
    static std::unique_ptr<EpollWorkQueue> create(std::string name = "Nivlet.pointer",
                                                  Sleep sleep = Sleep::precise);
    ~EpollWorkQueue() override;
    EpollWorkQueue(const EpollWorkQueue&) = delete;
    EpollWorkQueue& operator=(const EpollWorkQueue&) = delete;

    void post(Task task) override;
    double now() const override;
    std::unique_ptr<Timer> makeTimer(Task handler) override;
    std::unique_ptr<FdWatch> watchReadable(int fd, Task onReadable) override;
    bool isCurrent() const override;

    // How the loop waits for deadlines; timerfd where the kernel lacks epoll_pwait2.
    Sleep sleep() const;

    struct Loop;

  private:
    EpollWorkQueue(std::shared_ptr<Loop> loop, std::string name);
    std::shared_ptr<Loop> loop_;
    std::thread thread_;
};

}  // namespace nivlet
