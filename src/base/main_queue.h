#pragma once

#include <memory>

#include "base/work_queue.h"

namespace nivlet {

// A pending delayed task or a repeating timer; destroying or cancelling it stops it.
class Cancelable {
  public:
    virtual ~Cancelable() = default;
    virtual void cancel() = 0;
};

// The main thread's queue: Live, views and every UI timer run here.
class MainQueue {
  public:
    virtual ~MainQueue() = default;

    virtual void post(Task task) = 0;
    virtual double now() const = 0;
    // Runs |task| once, |delay| seconds from now, unless cancelled first.
    virtual std::unique_ptr<Cancelable> postDelayed(double delay, Task task) = 0;
    // Runs |task| every |interval| seconds, first after one interval.
    virtual std::unique_ptr<Cancelable> repeat(double interval, Task task) = 0;
};

}  // namespace nivlet
