#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "base/main_queue.h"

namespace nivlet {

// The GUI process's MainQueue: the Qt event loop of the thread that made it (the main
// thread). post() may be called from any thread; it lands as a queued call on the loop.
// postDelayed(), repeat() and their handles belong to the loop's thread. The clock is
// the same steady clock the rest of the process reads, so times from the receiver's
// queue and from here compare.
class QtMainQueue final : public MainQueue {
  public:
    QtMainQueue();
    ~QtMainQueue() override;
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    void post(Task task) override;
    double now() const override;
    std::unique_ptr<Cancelable> postDelayed(double delay, Task task) override;
    std::unique_ptr<Cancelable> repeat(double interval, Task task) override;

    // True on the thread whose loop runs the tasks.
    bool isCurrent() const;

  private:
    // Queued calls are bound to this object's thread; tasks posted after the queue is
    // gone are dropped with it.
    std::unique_ptr<QObject> context_;
};

}  // namespace nivlet
