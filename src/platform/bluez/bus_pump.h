#pragma once

#include <sdbus-c++/IConnection.h>

#include <functional>
#include <memory>

#include "base/work_queue.h"

namespace nivlet {

// Drives one sdbus-c++ connection from a serial queue, so that every handler, reply and
// signal of that connection runs on the queue and no library thread is started: the bus
// fd is watched for reading, and a timer follows the connection's own deadline.
//
// Lives on |queue|. Call schedule() after sending from outside a handler of this
// connection, so that what was queued goes out and the deadline is looked at again.
class BusPump {
  public:
    // |onError| hears of an sdbus error thrown while processing (the connection may be
    // gone); may be empty.
    BusPump(WorkQueue& queue, sdbus::IConnection& connection, std::function<void()> onError = {});
    ~BusPump();
    BusPump(const BusPump&) = delete;
    BusPump& operator=(const BusPump&) = delete;

    // Processes what is pending now, then watches again.
    void pump();
    // A pump soon, on the queue (once, however often it is asked).
    void schedule();
    // Called after every pump, outside any handler: the place to drop objects that a
    // handler asked to go away.
    void setAfterPump(std::function<void()> afterPump) { afterPump_ = std::move(afterPump); }

  private:
    void rearm();

    struct Shared;
    WorkQueue& queue_;
    sdbus::IConnection& connection_;
    std::function<void()> onError_;
    std::function<void()> afterPump_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<FdWatch> watch_;
    std::unique_ptr<Timer> timer_;
    int watchedFd_ = -1;
    bool pumping_ = false;
};

}  // namespace nivlet
