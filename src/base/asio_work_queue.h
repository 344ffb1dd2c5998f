#pragma once

#include <memory>
#include <string>
#include <thread>

#include "base/asio_loop.h"
#include "base/work_queue.h"

namespace nivlet {

// A serial WorkQueue on its own thread, over one asio io_context.
//
// - The thread starts in the constructor and carries |name| (at most 15 bytes are kept).
//   It asks for a better nice value only as far as RLIMIT_NICE allows without privilege
//   (down to −10); otherwise it keeps the default priority.
// - now() is the steady clock in seconds; timer deadlines are absolute times on it.
// - Repeating timers fire at first + n × interval. A tick late by less than one interval
//   runs at once; ticks missed beyond that are skipped, never delivered as a burst.
//   Leeway is ignored: the timers are as punctual as the kernel allows.
// - Timers and watches may be used, cancelled and destroyed from any thread; once that
//   returns their handler is not running and will not run again.
// - watchReadable() never closes the fd. A bad fd, one epoll cannot watch (a regular
//   file) or one already watched on this queue gives a watch that never fires.
// - The destructor stops the thread after the task that is running and joins it; tasks
//   still queued are dropped (destroyed on the destroying thread). It must not run on the
//   queue itself.
class AsioWorkQueue final : public WorkQueue {
  public:
    explicit AsioWorkQueue(std::string name = "Nivlet.pointer");
    ~AsioWorkQueue() override;
    AsioWorkQueue(const AsioWorkQueue&) = delete;
    AsioWorkQueue& operator=(const AsioWorkQueue&) = delete;

    void post(Task task) override;
    double now() const override;
    std::unique_ptr<Timer> makeTimer(Task handler) override;
    std::unique_ptr<FdWatch> watchReadable(int fd, Task onReadable) override;
    bool isCurrent() const override;

    // For platform code that drives its own asio objects on this queue's thread.
    asio::io_context& context() { return loop_->context(); }

  private:
    std::shared_ptr<AsioLoop> loop_;
    std::thread thread_;
};

}  // namespace nivlet
