#pragma once

#include <cstdint>
#include <memory>

#include "base/main_queue.h"
#include "base/tick_grid.h"
#include "base/work_queue.h"

namespace asio {
class io_context;
}

namespace nivlet {

// The event loop behind both asio queues: one io_context, a FIFO of posted tasks, timers
// on absolute steady-clock deadlines and readiness watches. It does not own a thread;
// the queue that holds it decides where run() happens.
//
// Timers and watches keep the loop alive, so destroying them after their queue is safe
// (they simply never fire again). Their handlers hold them weakly, and every operation on
// one of them is serialised with its handler: once cancel() or the destructor returns, the
// handler is not running and will not run. Calling them from inside the handler is fine.
class AsioLoop : public std::enable_shared_from_this<AsioLoop> {
  public:
    static std::shared_ptr<AsioLoop> create();
    ~AsioLoop();
    AsioLoop(const AsioLoop&) = delete;
    AsioLoop& operator=(const AsioLoop&) = delete;

    asio::io_context& context();

    // Thread-safe. After close() tasks are destroyed at once instead of queued.
    void post(Task task);
    // Steady clock seconds, the clock that timer deadlines use.
    static double now();

    // A timer that is both a WorkQueue Timer and a MainQueue Cancelable.
    class LoopTimer : public Timer, public Cancelable {};
    std::unique_ptr<LoopTimer> makeTimer(Task handler);
    std::unique_ptr<FdWatch> watchReadable(int fd, Task onReadable);

    // Runs handlers on the calling thread until stop(); keeps running while idle.
    void run();
    // Thread-safe; a stop() before run() makes that run() return at once.
    void stop();
    // True while the calling thread is inside this loop's run().
    bool isRunningHere() const;
    // Stops accepting tasks and destroys the queued ones (on the calling thread).
    // Call only while run() is not active on another thread.
    void close();

    struct Impl;

  private:
    AsioLoop();
    std::unique_ptr<Impl> impl_;
};

}  // namespace nivlet
